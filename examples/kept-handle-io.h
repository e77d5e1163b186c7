/* An IO backend for hosts that log in often: it keeps one libcurl easy
 * handle between requests, so libcurl keeps its connection to the service
 * and the CA store it has read, instead of building both again for every
 * request as the built-in backend does. The checks are the built-in ones:
 * the server's certificate and name are verified under libcurl's defaults,
 * redirects are followed from https to https only, and each request has 30
 * seconds in all. One difference: the trust store is the default CA bundle
 * alone, without the default CA directory (on Debian the two hold the same
 * CAs), because libcurl keeps a parsed CA store only when no directory is
 * set. Like the library, it is for one thread at a time.
 *
 *     kept_handle_io *io = kept_handle_io_open();
 *     if (io != NULL)
 *         auth_set_io(kept_handle_io_table(io));
 *     ...
 *     auth_set_io(NULL);          // before closing: the library keeps the address
 *     kept_handle_io_close(io);
 */
#ifndef KEPT_HANDLE_IO_H
#define KEPT_HANDLE_IO_H

#include "auth-client.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kept_handle_io kept_handle_io;

/* A new backend with its own easy handle; NULL when libcurl or memory fails. */
kept_handle_io *kept_handle_io_open(void);

/* The table to install with auth_set_io(); valid until kept_handle_io_close(). */
const auth_io *kept_handle_io_table(kept_handle_io *io);

/* Closes the connection and frees the backend; NULL does nothing. */
void kept_handle_io_close(kept_handle_io *io);

#ifdef __cplusplus
}
#endif

#endif
