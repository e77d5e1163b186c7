// SPDX-License-Identifier: MIT
// The library's 22 functions as P/Invoke declarations, with the header's
// exact types: int for int32_t, long for the int64_t statuses, IntPtr for the
// getters' texts. A getter declared as returning string would have the
// marshaller free the library's static buffer; AuthClient reads the IntPtr
// with Marshal.PtrToStringUTF8 and copies it at once.
using System;
using System.Runtime.InteropServices;

namespace Auth {

public static class Native {
    // The library's file name (SONAME). The unversioned libauth-client.so is a
    // link for the linker that only the development package installs, and it
    // would load whatever major version it points at.
    public const string Library = "libauth-client.so.1";

    // The variable naming the library's file when the application gives none.
    public const string LibraryVariable = "AUTH_CLIENT_LIBRARY";

    static readonly object loading = new object();
    static bool held;  // a handle of the library is kept, so that it stays loaded

    // Loads the library from `path`, or the file AUTH_CLIENT_LIBRARY names, or
    // Library through the loader's search path; the loader loads a file once.
    // The declarations below then bind to it: the loader hands a loaded
    // library to anyone who asks for its SONAME. Throws DllNotFoundException
    // naming both ways to point at the file.
    internal static void Load(string path) {
        if (string.IsNullOrEmpty(path)) path = Environment.GetEnvironmentVariable(LibraryVariable);
        if (string.IsNullOrEmpty(path)) path = Library;
        lock (loading) {
            IntPtr handle = dlopen(path, RTLD_NOW);
            if (handle == IntPtr.Zero) throw NotLoaded(Marshal.PtrToStringAnsi(dlerror()));
            IntPtr bound = dlopen(Library, RTLD_NOW | RTLD_NOLOAD);
            if (bound != IntPtr.Zero) dlclose(bound);  // only asked, not kept
            if (bound == handle) {
                if (held) dlclose(handle);  // one handle is enough
                held = true;
                return;
            }
            dlclose(handle);
            throw NotLoaded(path + ": " + (bound != IntPtr.Zero
                ? "not the " + Library + " this process has loaded already"
                : "not " + Library + " (its SONAME differs)"));
        }
    }

    static DllNotFoundException NotLoaded(string why) {
        return new DllNotFoundException("cannot load the auth-client library (" + why +
            "): give its path to new AuthClient(library: PATH), or set " + LibraryVariable + " to it");
    }

    // glibc's values of the flags.
    const int RTLD_NOW = 2, RTLD_NOLOAD = 4;

    [DllImport("libdl.so.2")]
    static extern IntPtr dlopen(string file, int mode);

    [DllImport("libdl.so.2")]
    static extern int dlclose(IntPtr handle);

    [DllImport("libdl.so.2")]
    static extern IntPtr dlerror();

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern void auth_set_io(IntPtr io);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int auth_init();

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern void auth_cleanup();

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern void auth_set_error(string message);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int auth_parse_error(string message);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern IntPtr auth_get_token();

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern IntPtr auth_get_user_id();

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern IntPtr auth_last_error();

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern IntPtr auth_result();

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int auth_last_error_kind();

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern long auth_last_http_status();

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int auth_cancel();

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int auth_login(string email, string password);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int auth_register(string email, string password);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int auth_parse_login_response(string json);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int auth_find_user(string email);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int auth_send_passcode(string email);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int auth_check_passcode(string email, string passcode);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int auth_update_password(string email, string newPassword,
                                                  string passcode);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int auth_password_strength(string password);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int auth_password_validate(string password);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int auth_check_email(string email);
}

// The header's codes, under its names without the AUTH_CLIENT_ prefix.
public static class Codes {
    // Results of the operations that talk to a service.
    public const int OK = 0;
    public const int REFUSED = 1;
    public const int FAILURE = -1;
    // auth_last_error_kind(): what a failure was (see FailureKind).
    public const int KIND_NONE = 0;
    public const int KIND_ARGUMENT = 1;
    public const int KIND_NETWORK = 2;
    public const int KIND_TIMEOUT = 3;
    public const int KIND_TLS = 4;
    public const int KIND_CERTIFICATE = 5;
    public const int KIND_STATUS = 6;
    public const int KIND_ANSWER = 7;
    public const int KIND_TRANSPORT = 8;
    public const int KIND_CANCELLED = 9;
    public const int KIND_INTERNAL = 10;
    // The built-in transport's limits for one request: its time in seconds,
    // and the redirects it follows.
    public const int TIMEOUT_SECONDS = 30;
    public const int MAX_REDIRECTS = 30;
    // auth_password_strength() scores from 0 to this.
    public const int STRENGTH_MAX = 5;
    // The shortest password auth_password_validate() accepts, in bytes.
    public const int PASSWORD_MIN_LENGTH = 6;
    // auth_password_validate()
    public const int PASSWORD_ACCEPTABLE = 0;
    public const int PASSWORD_TOO_SHORT = 1;
    public const int PASSWORD_LETTERS_ONLY = 2;
    // auth_check_email()
    public const int EMAIL_PLAUSIBLE = 0;
    public const int EMAIL_INVALID = 1;
    // The session buffers' sizes in bytes, terminator included.
    public const int ERROR_SIZE = 1024;
    public const int RESULT_SIZE = 65536;
    public const int TOKEN_SIZE = 4096;
    public const int USER_ID_SIZE = 256;
    // The request buffers' sizes in bytes, terminator included.
    public const int CREDENTIALS_BODY_SIZE = 1024;
    public const int FIND_USER_BODY_SIZE = 512;
    public const int URL_SIZE = 2048;
}

}
