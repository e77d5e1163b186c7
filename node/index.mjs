// SPDX-License-Identifier: MIT
// The ES-module face of the package: the objects of index.js, by name.
export * from './index.js';
