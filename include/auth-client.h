/* SPDX-License-Identifier: MIT */
/*
 * auth-client: a small client library for the user accounts of an online
 * service. It logs a user in with an e-mail address and a password, registers
 * accounts, keeps the session token and user id of the last login, runs the
 * password-recovery flow with a passcode, and checks passwords and e-mail
 * addresses locally. The addresses of the services it talks to are compiled
 * in (see Service addresses below).
 *
 * Conventions
 * -----------
 * Results. Every operation that talks to a service returns an int32_t:
 *   AUTH_CLIENT_OK       0  success,
 *   AUTH_CLIENT_REFUSED  1  the service refused (HTTP 400, where the
 *                           operation documents it),
 *   AUTH_CLIENT_FAILURE -1  failure, with a text in auth_last_error() (which
 *                           may be empty when the transport reported neither
 *                           a status nor an error).
 * The local checks return codes of their own, documented and named with
 * each (AUTH_CLIENT_PASSWORD_..., AUTH_CLIENT_EMAIL_...).
 *
 * Service addresses. The base addresses of the two services, the account
 * service (login, registration) and the AAA service (password recovery),
 * are compiled into the library; nothing at run time changes them, and a
 * transport installed with auth_set_io() receives full URLs made from them.
 * They are set when the library is configured, with the CMake cache
 * variables ACCOUNT_API_BASE and AAA_API_BASE, each of the form
 * https://host[:port][/path]. A build that was given neither keeps the
 * defaults https://account.invalid and https://aaa.invalid: those names never
 * resolve, so every request of such a build fails with -1 and libcurl's
 * "Couldn't resolve host name". An installed build names its addresses in
 * `pkg-config --variable=account_api_base auth-client` (and aaa_api_base)
 * and in the CMake package's auth-client_ACCOUNT_API_BASE and
 * auth-client_AAA_API_BASE; in the build tree, `auth-cli --version` prints
 * them.
 *
 * Version. AUTH_CLIENT_VERSION_MAJOR, _MINOR, _PATCH and
 * AUTH_CLIENT_VERSION_STRING ("1.0.0", say) name the version of this header.
 * Versions with the same major number keep the interface: the library's
 * file name (SONAME) is libauth-client.so.<major>.
 *
 * Session buffers. The library keeps four process-wide, always NUL-terminated
 * text buffers, which the operations fill and the getters expose (their
 * sizes, terminator included, are the macros below):
 *   last error  AUTH_CLIENT_ERROR_SIZE    auth_last_error()
 *   result      AUTH_CLIENT_RESULT_SIZE   auth_result()  (last response's body)
 *   token       AUTH_CLIENT_TOKEN_SIZE    auth_get_token()
 *   user id     AUTH_CLIENT_USER_ID_SIZE  auth_get_user_id()
 * A longer text keeps its first size - 1 bytes. Every account operation,
 * auth_parse_login_response() and auth_parse_error() starts by emptying all
 * four, before it looks at its arguments. Emptying clears a buffer's first
 * byte only, so an argument that points into one of them is seen as empty
 * only when it points at the buffer's start (auth_result() itself, say);
 * further in, it is read as the text that stands there when the call
 * begins, and copies of it into the buffers come out whole even when they
 * overlap it.
 *
 * Ownership. The getters return pointers into the library's static buffers:
 * never NULL, never to be freed, valid until the next call that rewrites the
 * buffer. Arguments are only read during the call; the library keeps no
 * pointer to them, except the auth_io table given to auth_set_io(), which it
 * keeps by address. Apart from what the built-in transport keeps between
 * calls (see auth_set_io()), the library allocates only for the duration of
 * one call.
 *
 * Secrets. The copies the library makes of a password or passcode (request
 * bodies, URLs, encoded texts) are wiped once the request is over, on every
 * path, and the built-in transport wipes each answer it hands out when it
 * is released. auth_cleanup() wipes the four buffers, which otherwise keep
 * the token and the login answer (the emptying that starts a call clears
 * first bytes only). Copies that libcurl, OpenSSL or yyjson make inside
 * themselves (the TLS sessions that the built-in transport keeps for later
 * requests among them), and texts of a host's own transport, are out of the
 * library's reach.
 *
 * Texts. All texts are NUL-terminated byte strings, expected to be UTF-8 but
 * not checked or converted; a login answer is read as strict JSON. In a
 * JSON request body, '"' and '\' are escaped with a backslash and every byte
 * below 0x20 as \b, \f, \n, \r, \t or \u00XX, so the service reads back
 * exactly the bytes given; bytes of 0x80 and above go out unchanged, so a
 * text that is not UTF-8 makes a body that strict JSON readers refuse. In
 * a query, every byte but A-Z a-z 0-9 - . _ ~ is percent-encoded.
 *
 * Threads. The library takes no locks; its state is process-wide. Calls,
 * getters included, must not overlap: a host that calls from several threads
 * serialises every call itself. The three local checks and auth_cancel() are
 * the exception: auth_password_strength(), auth_password_validate() and
 * auth_check_email() read only their argument and touch no state of the
 * library, and auth_cancel() touches only one lock-free atomic word and a
 * descriptor that the running call made for itself (an eventfd, written to
 * only while it is open: a call that ends waits, before it closes it, only
 * for a cancel that is writing to it), so they may be called at any time from
 * any thread, while another call runs included (a host validating input as it
 * is typed need not wait for a login; a "Cancel" button need not wait for
 * it). Every call that talks to a service blocks the calling thread; with the
 * built-in transport one request takes at most its time limit (see
 * auth_set_io()), and auth_register() may make two requests. The built-in
 * transport's libcurl starts one short-lived thread per request to resolve
 * the host name; one stalled in the system's resolver is left to finish on
 * its own, and the request still ends within its time limit. A child process
 * after fork() may go on calling the library; it starts with a copy of the
 * parent's state, but not of a call running in the parent: auth_cancel() in
 * the child finds none, and touches nothing of the parent's.
 *
 * Nothing is thrown, logged or printed, and the library writes no file. The
 * built-in transport reads what libcurl and OpenSSL read: libcurl's CA bundle
 * and CA path (parsed once per process, and again at the first request after
 * the bundle file changed in any way, its content or its mode, or an entry of
 * the CA directory was added, removed or renamed, as the tools that install
 * CAs do), OpenSSL's configuration, the resolver's files (such as /etc/hosts
 * and /etc/resolv.conf), and the proxy variables https_proxy, HTTPS_PROXY,
 * all_proxy, ALL_PROXY, no_proxy and NO_PROXY, which it honours.
 * With OpenSSL as libcurl's TLS backend no TLS secret is logged whatever
 * SSLKEYLOGFILE says (libcurl still opens, and creates, the file it names).
 *
 * Binding from other languages
 * ----------------------------
 * Every function is a plain C function with the platform's C calling
 * convention; the whole interface is int32_t, int64_t (the HTTP status),
 * pointers, and NUL-terminated texts. Pointers are 64 bits wide on x86-64.
 *   - Declare every function's result and argument types. Python ctypes
 *     assumes an int result otherwise, which cuts a returned pointer to 32
 *     bits: set restype (c_char_p for the getters, c_int32 for the codes)
 *     and argtypes for each function.
 *   - The getters' texts belong to the library: read or copy them, never
 *     free them, and do not keep the pointer past the next call. ctypes'
 *     c_char_p result copies and frees nothing. In C# declare them as
 *     returning IntPtr and read them with Marshal.PtrToStringUTF8: a
 *     `string` result would be freed by the marshaller.
 *   - Texts the host passes in stay the host's; the library reads them only
 *     during the call.
 *   - Texts a backend hands out through body_out and error_out are the
 *     backend's; the library gives each one back, once, to free_buf(ctx,
 *     text) as soon as it has copied it. Without a free_buf they go to the
 *     C library's free(), so they must then come from its malloc() (not
 *     from a managed heap).
 *   - The auth_io table, its callbacks and whatever ctx points to must stay
 *     alive and unchanged while the table is installed: hold the ctypes
 *     CFUNCTYPE objects or the C# delegates (with [UnmanagedFunctionPointer
 *     (CallingConvention.Cdecl)], in a [StructLayout(LayoutKind.Sequential)]
 *     table) until auth_set_io() has replaced the table.
 *   - Callbacks run on the calling thread inside the library's call. They
 *     must not call the library (that would be an overlapping call) and must
 *     not let an exception unwind through it: catch everything and report a
 *     failure with a non-zero result and a message in *error_out.
 *   - Calls must not overlap (the local checks apart; see Threads): one
 *     session per process, serialised by the host.
 * The Python package auth_client (python/ in the source tree), the C#
 * binding (csharp/), the Node.js package (node/) and examples/cpp-host show
 * both sides; BINDINGS.md is the contract the three language bindings keep.
 */
#ifndef AUTH_CLIENT_H
#define AUTH_CLIENT_H

#include <stdint.h>

#include "auth-client-version.h"

/* Results of the operations that talk to a service (see Results above). */
#define AUTH_CLIENT_OK 0
#define AUTH_CLIENT_REFUSED 1
#define AUTH_CLIENT_FAILURE (-1)

/* The session buffers' sizes in bytes, terminator included (see Session
   buffers above): a longer text keeps its first size - 1 bytes. */
#define AUTH_CLIENT_ERROR_SIZE 1024
#define AUTH_CLIENT_RESULT_SIZE 65536
#define AUTH_CLIENT_TOKEN_SIZE 4096
#define AUTH_CLIENT_USER_ID_SIZE 256

/* The request buffers' sizes in bytes, terminator included: the JSON body of
   auth_login(), auth_register() and auth_update_password(); the body of
   auth_find_user(); a GET URL with its query. A request that does not fit
   whole is refused with "request too long" and nothing is sent. */
#define AUTH_CLIENT_CREDENTIALS_BODY_SIZE 1024
#define AUTH_CLIENT_FIND_USER_BODY_SIZE 512
#define AUTH_CLIENT_URL_SIZE 2048

/* Marks the library's interface; only these functions leave the library. */
#if defined(AUTH_CLIENT_BUILDING)
/* Inside the library each auth_ function does its work itself, at the end
   of its subsystem's file, over internal helpers: a second, C++ name for
   every one of them would be a layer that nothing calls. */
#define AUTH_API __attribute__((visibility("default")))
#else
#define AUTH_API
#endif

/* No function of the library throws; C++ hosts see it in the type. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define AUTH_NOEXCEPT noexcept
#else
#define AUTH_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Transport                                                                 */
/* ------------------------------------------------------------------------ */

/*
 * The IO backend table: every HTTP request of the library goes through one.
 * A host that wants to do its own HTTP fills one in and installs it with
 * auth_set_io(); otherwise the library uses its built-in libcurl backend.
 * The order of the four members is fixed, so hosts in other languages can lay
 * the table out by position.
 *
 * http_get / http_post return 0 when an HTTP exchange took place, whatever
 * its status: *status_out then holds the HTTP status and *body_out the
 * response body (a NUL-terminated text the backend allocated) or NULL. They
 * return any other value when no exchange took place: *error_out then holds
 * a NUL-terminated message the backend allocated, or NULL. Before each call
 * the library sets *body_out and *error_out to NULL and *status_out to -1.
 * On success the library ignores *error_out; on failure it ignores *body_out.
 *
 * http_post sends `body` whole (its length is its string length) with
 * `content_type` as the request's content type.
 *
 * free_buf releases a text that http_get or http_post handed out; the library
 * calls it as soon as it has copied the text. When free_buf is NULL the
 * library releases texts with free(), so the backend must allocate them with
 * malloc(). A NULL http_get or http_post makes requests of that method fail
 * with "IO backend not configured (call auth_set_io)".
 *
 * ctx is passed unchanged as the first argument of every entry.
 */
typedef struct auth_io {
    void *ctx;
    int32_t (*http_get)(void *ctx, const char *url, char **body_out, int64_t *status_out,
                        char **error_out);
    int32_t (*http_post)(void *ctx, const char *url, const char *body, const char *content_type,
                         char **body_out, int64_t *status_out, char **error_out);
    void (*free_buf)(void *ctx, char *text);
} auth_io;

/*
 * Installs `io` as the transport for every later request, or with NULL goes
 * back to the built-in libcurl backend (installed on the next request).
 * The library keeps only the address: the table stays the host's, and must
 * stay alive and unchanged for as long as it is installed.
 *
 * The built-in backend speaks https only, with TLS 1.2 or later whatever
 * OpenSSL's configuration allows, and verifies the server's certificate and
 * host name against libcurl's default CA bundle and CA path. It gives each
 * request a connection of its own (HTTP/1.1) and a time limit of
 * AUTH_CLIENT_TIMEOUT_SECONDS in all, follows at most
 * AUTH_CLIENT_MAX_REDIRECTS redirects and only from https to https (a
 * request or redirect to plain http or any other scheme fails with libcurl's
 * message before anything is sent, so a password is never sent in the
 * clear), never changes a signal disposition, and keeps at most the first
 * AUTH_CLIENT_RESULT_SIZE - 1 bytes of an answer, discarding the rest as it
 * arrives, so a server streaming an endless answer cannot exhaust the host's
 * memory. An answer counts only when it arrived whole and unambiguous, and
 * fails otherwise as if no exchange took place: "answer has conflicting
 * Content-Length values" (two that differ, in two header lines or one list),
 * "answer cut short: its connection ended without TLS close_notify" (an
 * answer with neither a length nor chunks ends with its connection, and only
 * a TLS close_notify shows it whole; an answer with a length or chunks is
 * taken whole without one, as many servers send none), "answer headers too
 * long" (the header and trailer lines of a request's answers, interim and
 * redirecting ones included, pass 256 KiB in all). Its failure messages are
 * libcurl's text
 * for the error, followed by libcurl's detail in parentheses when that says
 * more: "Couldn't resolve host name (Could not resolve host: example.com)"
 * (libcurl's words, which differ between its releases); where libcurl says
 * only "Out of memory" inside an answer's header section, as libcurl 7.x
 * does for a header line longer than it takes, the detail is "or an answer
 * header line longer than libcurl takes". A request whose
 * connection failed before any byte of it was sent (refused, unreachable,
 * its TLS handshake or the certificate check failed) is tried once more,
 * within the same time limit, on addresses looked up afresh; its message is
 * then the second try's. A request that reached a server is never sent
 * twice.
 * It refuses a content type holding a byte below 0x20 (a CR or LF would add
 * a header line), with a message and nothing sent.
 *
 * Between requests the built-in backend keeps, for the whole process: the
 * CA store (the bundle read and checked once, each certificate decoded when
 * a chain first needs it); the addresses each host name resolved to, reused for 60
 * seconds from the lookup; and the TLS sessions of earlier connections (as
 * many as libcurl keeps), which later connections to the same host and port
 * resume until the CA store is read again, when every one of them is
 * dropped. A failed connection drops every kept address and session. It
 * keeps no connection. All of it is made at the first request and released
 * when the library is unloaded or the process exits.
 */
AUTH_API void auth_set_io(const auth_io *io) AUTH_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* Session                                                                   */
/* ------------------------------------------------------------------------ */

/* Does nothing and returns 0; calling it is optional. */
AUTH_API int32_t auth_init(void) AUTH_NOEXCEPT;

/*
 * Wipes the four session buffers whole (with explicit_bzero, which the
 * compiler cannot leave out), leaving them empty texts. The installed
 * transport stays.
 */
AUTH_API void auth_cleanup(void) AUTH_NOEXCEPT;

/*
 * Copies `message` into the last-error buffer (an empty text empties it);
 * the other buffers are untouched. NULL does nothing. For hosts that do their
 * own HTTP and want every outcome readable through auth_last_error().
 */
AUTH_API void auth_set_error(const char *message) AUTH_NOEXCEPT;

/*
 * Empties the four session buffers, then copies a non-NULL, non-empty
 * `message` into the last-error buffer. Always returns 0.
 */
AUTH_API int32_t auth_parse_error(const char *message) AUTH_NOEXCEPT;

/* The session token of the last login, or "". See Ownership above. */
AUTH_API const char *auth_get_token(void) AUTH_NOEXCEPT;

/* The user id of the last login, or "". */
AUTH_API const char *auth_get_user_id(void) AUTH_NOEXCEPT;

/* The last error text, or "". */
AUTH_API const char *auth_last_error(void) AUTH_NOEXCEPT;

/*
 * The body of the last response (its first AUTH_CLIENT_RESULT_SIZE - 1 bytes,
 * up to its first NUL
 * byte), or the text given to auth_parse_login_response(), or "".
 */
AUTH_API const char *auth_result(void) AUTH_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* Failures and cancelling                                                   */
/* ------------------------------------------------------------------------ */

/*
 * What went wrong, as codes a host can branch on: auth_last_error() words a
 * failure for people (and its words follow libcurl's, which change between
 * releases), the kind says what happened, the same on every libcurl.
 *
 * auth_last_error_kind() is one of the AUTH_CLIENT_KIND_ macros below. It is
 * AUTH_CLIENT_KIND_NONE when the last call succeeded or the service refused
 * (result 1), before any call, and after auth_cleanup(); after a failure
 * (result -1) it is one of the others:
 *
 *   ARGUMENT     refused before anything was sent: a NULL or empty argument
 *                ("email is required", "json is required", ...), "request
 *                too long", a transport table without the entry the request
 *                needs ("IO backend not configured (call auth_set_io)").
 *   NETWORK      no whole exchange took place: the name did not resolve, the
 *                connection was refused or unreachable, the proxy failed, the
 *                connection was reset or ended before the answer was whole
 *                ("answer cut short: ...").
 *   TIMEOUT      AUTH_CLIENT_TIMEOUT_SECONDS passed before the request was
 *                over.
 *   TLS          the TLS handshake failed for a reason other than trust: no
 *                common version or cipher, an alert from the server.
 *   CERTIFICATE  the service's certificate was not trusted: an unknown
 *                issuer, expired or not yet valid, made out to another host,
 *                or a CA bundle that cannot be read.
 *   STATUS       an answer came, with a status the operation does not expect
 *                ("LogIn: unexpected HTTP 503", "SentPassCode: HTTP 400").
 *   ANSWER       an answer the library cannot use: not JSON where JSON is
 *                required ("JSON parse failed" from
 *                auth_parse_login_response()), not HTTP, ill-framed ("answer
 *                has conflicting Content-Length values"), "answer headers too
 *                long", redirects past AUTH_CLIENT_MAX_REDIRECTS or to a
 *                scheme other than https.
 *   TRANSPORT    a transport installed with auth_set_io() reported a failure
 *                of its own (a non-zero result; its text, if any, is in
 *                auth_last_error()), or an exchange without a status.
 *   CANCELLED    auth_cancel() ended the call ("cancelled").
 *   INTERNAL     the library could not go on: memory ran out ("url encode
 *                failed", and "JSON parse failed" when it ran out reading the
 *                text), or libcurl could not be set up.
 *
 * With the built-in transport the kind follows from libcurl's result code
 * (and, for a TLS handshake that failed, OpenSSL's verdict on the
 * certificate), never from its words, so that every libcurl release gives
 * the same kind for the same fault.
 *
 * A retry may help after NETWORK and TIMEOUT, and after STATUS when the
 * status is 408, 429 or 500 to 599; after every other kind the same call
 * fails the same way (a refusal, result 1, is the service's answer). A login
 * answered with HTTP 200 and a body that is not JSON succeeds (result 0, no
 * token), with kind NONE.
 */
#define AUTH_CLIENT_KIND_NONE 0
#define AUTH_CLIENT_KIND_ARGUMENT 1
#define AUTH_CLIENT_KIND_NETWORK 2
#define AUTH_CLIENT_KIND_TIMEOUT 3
#define AUTH_CLIENT_KIND_TLS 4
#define AUTH_CLIENT_KIND_CERTIFICATE 5
#define AUTH_CLIENT_KIND_STATUS 6
#define AUTH_CLIENT_KIND_ANSWER 7
#define AUTH_CLIENT_KIND_TRANSPORT 8
#define AUTH_CLIENT_KIND_CANCELLED 9
#define AUTH_CLIENT_KIND_INTERNAL 10

/* The built-in transport's limits for one request (see auth_set_io()): the
   time it may take in all, in seconds, and the redirects it follows. */
#define AUTH_CLIENT_TIMEOUT_SECONDS 30
#define AUTH_CLIENT_MAX_REDIRECTS 30

/* The kind of the last call's failure: an AUTH_CLIENT_KIND_ macro. */
AUTH_API int32_t auth_last_error_kind(void) AUTH_NOEXCEPT;

/*
 * The HTTP status of the last answer the last call received (200, 400, 503,
 * ...), or -1 when none came (a failure before an answer, a local check of
 * the arguments, auth_parse_login_response(), a cancelled call). With
 * auth_register()'s fall-back login it is the login's. With a transport of
 * the host's own it is the status that transport handed back. The built-in
 * transport hands back none for an answer it refuses (ill-framed, cut
 * short). Emptied (-1) when a call starts, with the buffers, and by
 * auth_cleanup().
 */
AUTH_API int64_t auth_last_http_status(void) AUTH_NOEXCEPT;

/*
 * Ends the call in progress: one of the six operations that talk to a
 * service (auth_login(), auth_register() and the four of password
 * recovery), from its start to its return. Returns 1 when such a call was
 * running and will end, 0 when none was: then it does nothing, and the next
 * call is not affected. It may be called from any thread while the call
 * runs (see Threads), and from a signal handler: it is async-signal-safe
 * (errno is kept), so a SIGINT handler may call it.
 *
 * The cancelled call returns -1 with kind AUTH_CLIENT_KIND_CANCELLED and the
 * text "cancelled", whatever its request had come to by then: the token,
 * user id and answer are wiped and auth_result() is empty, and
 * auth_register() makes no fall-back login after it. With the built-in
 * transport the call ends at once in every phase of its request (resolving
 * the name, connecting, the TLS handshake, waiting for the answer, reading
 * it), and the request is not tried again; what it shares with later
 * requests (addresses, TLS sessions) stays sound, a resolver thread it
 * leaves behind finishes on its own (see Threads), and the next call works
 * as usual. A transport of the host's own cannot be stopped by the library:
 * the call ends when the transport returns, and reports the cancel then.
 */
AUTH_API int32_t auth_cancel(void) AUTH_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* Login and registration                                                    */
/* ------------------------------------------------------------------------ */

/*
 * Logs in: posts {"u":"<email>","p":"<password>"} as application/json to the
 * account service's /api/User/LogIn.
 *
 * Returns 0 on HTTP 200: auth_result() holds the answer, and the string
 * members "token" and "userId" of the answer's top-level JSON object are in
 * auth_get_token() and auth_get_user_id() (empty when absent, not strings,
 * holding U+0000 (as a C text such a value would pass for its first bytes),
 * or when the answer is not JSON; also when the answer is longer than
 * AUTH_CLIENT_RESULT_SIZE - 1 bytes, since the fields are read from the kept
 * copy).
 * Returns 1 on HTTP 400: the answer's body is in auth_last_error() and
 * auth_result() is empty.
 * Returns -1 on failure, with auth_last_error() holding:
 *   "email is required" / "password is required"  (NULL or empty argument;
 *       the e-mail address is checked first),
 *   "request too long"  the request body, escapes and terminator included,
 *       would not fit AUTH_CLIENT_CREDENTIALS_BODY_SIZE whole; nothing is
 *       sent, since a cut password would silently become another password
 *       (ordinary lengths, such as a 254-byte address and a 300-byte
 *       password, fit),
 *   "LogIn: unexpected HTTP <status>"  any other status; auth_result() keeps
 *       the answer's body,
 *   or the transport's message (see auth_set_io()).
 */
AUTH_API int32_t auth_login(const char *email, const char *password) AUTH_NOEXCEPT;

/*
 * Registers an account: like auth_login(), posted to /api/User/Register.
 * Returns 0 on HTTP 200 with a non-empty token in the answer (the token and
 * user id are kept as for a login). On HTTP 200 without one, logs in with the
 * same e-mail address and password and returns that login's result: every
 * buffer then shows the login's outcome. Returns 1 on HTTP 400 (as
 * auth_login()), and -1 on failure, with the messages of auth_login() except
 * "Register: unexpected HTTP <status>" for other statuses. Only a 200 leads
 * to the fall-back login.
 */
AUTH_API int32_t auth_register(const char *email, const char *password) AUTH_NOEXCEPT;

/*
 * For hosts that fetch the login answer themselves: copies `json` into the
 * result buffer (its first AUTH_CLIENT_RESULT_SIZE - 1 bytes) and reads
 * "token" and "userId" from the whole text, as auth_login() does.
 * Returns 0 when `json` is JSON, whether or not it held the fields; -1 with
 * "json is required" for NULL or empty, or with "JSON parse failed" when it
 * is not strict JSON (auth_result() then keeps the input).
 */
AUTH_API int32_t auth_parse_login_response(const char *json) AUTH_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* Password recovery                                                         */
/* ------------------------------------------------------------------------ */

/*
 * The forgot-password flow, against the AAA service: find the account, have
 * a passcode sent to it, check the passcode, set a new password with it. The
 * library keeps nothing between these calls; the host decides the order.
 * None of them reads the answer: each maps the HTTP status to its result and
 * leaves the answer's body in auth_result().
 *
 * Arguments are checked in order; a NULL or empty one fails with -1 and
 * "email is required", "password is required" or "passcode is required",
 * before anything is sent. Every call fails with -1 and "request too long",
 * sending nothing, when its request would have to be cut: a query URL that,
 * once percent-encoded, does not fit AUTH_CLIENT_URL_SIZE, or a JSON body
 * beyond its buffer (AUTH_CLIENT_FIND_USER_BODY_SIZE for auth_find_user,
 * AUTH_CLIENT_CREDENTIALS_BODY_SIZE for auth_update_password). A cut URL could
 * split an escape or drop the passcode; a cut body could set a password other
 * than the one typed. Transport failures leave the transport's message (see
 * auth_set_io()), as for a login.
 */

/*
 * Asks whether an account exists: posts {"u":"<email>"} to /api/AAA/FindUser.
 * Returns 0 on HTTP 200 (found), 1 on HTTP 400 (not found or refused; the
 * last error stays empty), -1 otherwise, with "FindUser: unexpected HTTP
 * <status>" for any other status.
 */
AUTH_API int32_t auth_find_user(const char *email) AUTH_NOEXCEPT;

/*
 * Asks the service to send a passcode to the account: GET
 * /api/AAA/SentPassCode?username=<email, percent-encoded>.
 * Returns 0 on HTTP 200, -1 otherwise: "SentPassCode: HTTP <status>" for any
 * other status (400 included), "url encode failed" when memory ran out.
 */
AUTH_API int32_t auth_send_passcode(const char *email) AUTH_NOEXCEPT;

/*
 * Checks a passcode: GET /api/AAA/CheckPassCode?username=<email>&passcode=
 * <passcode>, both percent-encoded; the passcode's form is not checked.
 * Returns 0 on HTTP 200 (right), 1 on HTTP 400 (wrong; the last error stays
 * empty), -1 otherwise: "CheckPassCode: unexpected HTTP <status>", or "url
 * encode failed" when memory ran out.
 */
AUTH_API int32_t auth_check_passcode(const char *email, const char *passcode) AUTH_NOEXCEPT;

/*
 * Sets a new password, proven by the passcode: posts
 * {"u":"<email>","p":"<new password>","c":"<passcode>"} to
 * /api/AAA/UpdatePassword. Returns 0 on HTTP 200, -1 otherwise, with
 * "UpdatePassword: HTTP <status>" for any other status (400 included).
 */
AUTH_API int32_t auth_update_password(const char *email, const char *new_password,
                                      const char *passcode) AUTH_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* Local checks                                                              */
/* ------------------------------------------------------------------------ */

/*
 * Pure functions of their argument: they touch no session buffer and send
 * nothing, may overlap any call (see Threads), and accept NULL. Lengths are
 * counted in bytes, and character classes are ASCII classes tested on single
 * bytes: a digit is 0-9, a letter A-Z or a-z, and every other byte
 * (punctuation, space, control bytes, and each byte of a multi-byte UTF-8
 * character) is an "other" byte.
 */

/*
 * Scores a password from 0 to AUTH_CLIENT_STRENGTH_MAX, one point for each
 * of: at least AUTH_CLIENT_PASSWORD_MIN_LENGTH bytes, a digit, an other
 * byte, an upper-case letter, a lower-case letter. NULL and "" score 0.
 */
#define AUTH_CLIENT_STRENGTH_MAX 5
AUTH_API int32_t auth_password_strength(const char *password) AUTH_NOEXCEPT;

/*
 * Judges a new password:
 *   AUTH_CLIENT_PASSWORD_ACCEPTABLE    at least AUTH_CLIENT_PASSWORD_MIN_LENGTH
 *                                      bytes, and at least one byte that is
 *                                      not a letter,
 *   AUTH_CLIENT_PASSWORD_TOO_SHORT     NULL, empty or shorter,
 *   AUTH_CLIENT_PASSWORD_LETTERS_ONLY  letters only.
 */
#define AUTH_CLIENT_PASSWORD_MIN_LENGTH 6
#define AUTH_CLIENT_PASSWORD_ACCEPTABLE 0
#define AUTH_CLIENT_PASSWORD_TOO_SHORT 1
#define AUTH_CLIENT_PASSWORD_LETTERS_ONLY 2
AUTH_API int32_t auth_password_validate(const char *password) AUTH_NOEXCEPT;

/*
 * Checks the shape of an e-mail address: AUTH_CLIENT_EMAIL_PLAUSIBLE, or
 * AUTH_CLIENT_EMAIL_INVALID, not an address. It is not one when it is
 * NULL or empty, has no "@", starts with "@", has a second "@", has no "."
 * after the "@", or ends with the first "." after the "@". Nothing else is
 * examined ("a@.c" is plausible).
 */
#define AUTH_CLIENT_EMAIL_PLAUSIBLE 0
#define AUTH_CLIENT_EMAIL_INVALID 1
AUTH_API int32_t auth_check_email(const char *email) AUTH_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* AUTH_CLIENT_H */
