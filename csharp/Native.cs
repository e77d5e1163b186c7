// SPDX-License-Identifier: MIT
// The library's 19 functions as P/Invoke declarations, with the header's
// exact types: int for int32_t, long for the int64_t status, IntPtr for the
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
