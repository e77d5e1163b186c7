// SPDX-License-Identifier: MIT
// What a transport written in JavaScript is held to: the built-in
// transport's limits (include/auth-client.h, Built-in transport).
'use strict';

const codes = require('./codes.js');

// The time a request may take in all.
const TRANSPORT_TIME_LIMIT_MS = codes.TIMEOUT_SECONDS * 1000;
// The bytes of an answer that are kept: the result buffer less its terminator.
const KEPT_ANSWER_BYTES = codes.RESULT_SIZE - 1;

const transportTimeoutMessage =
  `JavaScript transport gave no answer within ${codes.TIMEOUT_SECONDS} seconds`;

module.exports = { TRANSPORT_TIME_LIMIT_MS, KEPT_ANSWER_BYTES, transportTimeoutMessage };
