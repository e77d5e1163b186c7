/* SPDX-License-Identifier: MIT */
/* One login in a fresh process, as a command-line host written in C does it:
 *
 *   first-login EMAIL PASSWORD
 *       linked with the library, logs in once (bench/fresh-process.py times
 *       the whole process);
 *   first-login-split EMAIL PASSWORD
 *       the same source built without the library (FIRST_LOGIN_SPLIT):
 *       loads it with dlopen() and logs in once, and prints the CPU and
 *       wall seconds of each as "load-cpu S", "load-wall S", "login-cpu S"
 *       and "login-wall S" lines.
 *
 * Exits 1 if the login brought no token. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "auth-client.h"

#ifdef FIRST_LOGIN_SPLIT
typedef int32_t (*login_function)(const char *, const char *);
typedef const char *(*text_function)(void);

/* ISO C converts no object pointer to a function pointer; POSIX promises
 * that dlsym()'s result has the function's representation. */
static void *symbol(void *library, const char *name, void *function, size_t size) {
    void *found = dlsym(library, name);
    memcpy(function, &found, size);
    return found;
}

static double seconds(clockid_t clock) {
    struct timespec now;
    clock_gettime(clock, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

#endif

static int check(int32_t result, const char *token, const char *error) {
    if (result != 0 || token[0] == '\0') {
        fprintf(stderr, "first-login: %s\n", error);
        return 1;
    }
    return 0;
}

#ifdef FIRST_LOGIN_SPLIT
static int split(const char *library, const char *email, const char *password) {
    double cpu = seconds(CLOCK_PROCESS_CPUTIME_ID), wall = seconds(CLOCK_MONOTONIC);
    void *handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (handle == NULL) {
        fprintf(stderr, "first-login: %s\n", dlerror());
        return 1;
    }
    login_function login;
    text_function token, error;
    if (!symbol(handle, "auth_login", &login, sizeof login) ||
        !symbol(handle, "auth_get_token", &token, sizeof token) ||
        !symbol(handle, "auth_last_error", &error, sizeof error)) {
        fprintf(stderr, "first-login: %s\n", dlerror());
        return 1;
    }
    double loaded_cpu = seconds(CLOCK_PROCESS_CPUTIME_ID), loaded_wall = seconds(CLOCK_MONOTONIC);
    int32_t result = login(email, password);
    double done_cpu = seconds(CLOCK_PROCESS_CPUTIME_ID), done_wall = seconds(CLOCK_MONOTONIC);
    printf("load-cpu %.6f\nload-wall %.6f\nlogin-cpu %.6f\nlogin-wall %.6f\n", loaded_cpu - cpu,
           loaded_wall - wall, done_cpu - loaded_cpu, done_wall - loaded_wall);
    return check(result, token(), error());
}

#endif

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s EMAIL PASSWORD\n", argv[0]);
        return 2;
    }
#ifdef FIRST_LOGIN_SPLIT
    return split(AUTH_CLIENT_LIBRARY, argv[1], argv[2]);
#else
    return check(auth_login(argv[1], argv[2]), auth_get_token(), auth_last_error());
#endif
}
