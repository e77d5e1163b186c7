// SPDX-License-Identifier: MIT
// Finding the library and declaring its functions with koffi. Every thread
// that calls the library (the package's worker, and any thread that runs the
// local checks or cancels a call) loads it through here: koffi's functions
// belong to one thread's JavaScript context, while the library itself is
// loaded once per process.
'use strict';

const koffi = require('koffi');

// The library's file name (SONAME), found through the loader's search path.
const LIBRARY_NAME = 'libauth-client.so.1';

// The path the library is loaded from: the explicit one, AUTH_CLIENT_LIBRARY,
// or the SONAME.
function libraryPath(explicit) {
  return explicit || process.env.AUTH_CLIENT_LIBRARY || LIBRARY_NAME;
}

const loaded = new Map(); // path -> declared functions, in this thread

// The library's functions, declared once per thread and path. Texts going in
// are JavaScript strings (sent NUL-terminated as UTF-8); texts coming back
// are decoded as UTF-8 straight from the library's buffers.
function load(path) {
  let functions = loaded.get(path);
  if (functions !== undefined) return functions;
  try {
    const lib = koffi.load(path);
    const declare = (prototype) => lib.func(prototype);
    functions = {
      auth_cleanup: declare('void auth_cleanup(void)'),
      auth_get_token: declare('const char *auth_get_token(void)'),
      auth_get_user_id: declare('const char *auth_get_user_id(void)'),
      auth_last_error: declare('const char *auth_last_error(void)'),
      auth_result: declare('const char *auth_result(void)'),
      auth_last_error_kind: declare('int32_t auth_last_error_kind(void)'),
      auth_last_http_status: declare('int64_t auth_last_http_status(void)'),
      auth_cancel: declare('int32_t auth_cancel(void)'),
      auth_login: declare('int32_t auth_login(const char *email, const char *password)'),
      auth_register: declare('int32_t auth_register(const char *email, const char *password)'),
      auth_parse_login_response: declare('int32_t auth_parse_login_response(const char *json)'),
      auth_find_user: declare('int32_t auth_find_user(const char *email)'),
      auth_send_passcode: declare('int32_t auth_send_passcode(const char *email)'),
      auth_check_passcode: declare(
        'int32_t auth_check_passcode(const char *email, const char *passcode)'),
      auth_update_password: declare('int32_t auth_update_password(const char *email, ' +
        'const char *new_password, const char *passcode)'),
      auth_password_strength: declare('int32_t auth_password_strength(const char *password)'),
      auth_password_validate: declare('int32_t auth_password_validate(const char *password)'),
      auth_check_email: declare('int32_t auth_check_email(const char *email)'),
      auth_set_io: declare('void auth_set_io(const void *io)'),
    };
  } catch (error) {
    throw new Error(`auth-client: cannot load the library ${path} (${error.message}); ` +
      'give its path with the library option (new Client({ library: PATH }), or ' +
      'configure({ library: PATH }) for the module\'s functions) or in the environment ' +
      'variable AUTH_CLIENT_LIBRARY');
  }
  loaded.set(path, functions);
  return functions;
}

module.exports = { koffi, LIBRARY_NAME, libraryPath, load };
