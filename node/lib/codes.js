// SPDX-License-Identifier: MIT
// The header's macros (include/auth-client.h), under their names without the
// AUTH_CLIENT_ prefix: every one of them, and nothing else, as the constants
// test (tests/header/binding-constants.py) checks. The package reads its
// codes, kinds and limits from here alone.
'use strict';

module.exports = Object.freeze({
  OK: 0,
  REFUSED: 1,
  FAILURE: -1,
  ERROR_SIZE: 1024,
  RESULT_SIZE: 65536,
  TOKEN_SIZE: 4096,
  USER_ID_SIZE: 256,
  CREDENTIALS_BODY_SIZE: 1024,
  FIND_USER_BODY_SIZE: 512,
  URL_SIZE: 2048,
  KIND_NONE: 0,
  KIND_ARGUMENT: 1,
  KIND_NETWORK: 2,
  KIND_TIMEOUT: 3,
  KIND_TLS: 4,
  KIND_CERTIFICATE: 5,
  KIND_STATUS: 6,
  KIND_ANSWER: 7,
  KIND_TRANSPORT: 8,
  KIND_CANCELLED: 9,
  KIND_INTERNAL: 10,
  TIMEOUT_SECONDS: 30,
  MAX_REDIRECTS: 30,
  STRENGTH_MAX: 5,
  PASSWORD_MIN_LENGTH: 6,
  PASSWORD_ACCEPTABLE: 0,
  PASSWORD_TOO_SHORT: 1,
  PASSWORD_LETTERS_ONLY: 2,
  EMAIL_PLAUSIBLE: 0,
  EMAIL_INVALID: 1,
});
