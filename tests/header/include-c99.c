#include "auth-client.h"

/* Some use of the header, so the unit is not empty. */
const auth_io *c99_table = 0;
