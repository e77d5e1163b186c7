// SPDX-License-Identifier: MIT
// The words of the memory that the main thread and the library worker share
// (an Int32Array over a SharedArrayBuffer).
'use strict';

module.exports = Object.freeze({
  ANSWERED: 0, // bumped by the main thread when it posted a transport's answer, or cancelled
  CANCEL: 1, // the id of the job the main thread cancelled last
  WORDS: 2,
});
