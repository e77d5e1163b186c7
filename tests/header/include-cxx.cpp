#include "auth-client.h"

// The header alone, as a C++ host includes it.
const auth_io *cxx_table = nullptr;
