// SPDX-License-Identifier: MIT
// The library's functions with C# strings. Results are the library's codes
// (Codes); texts go in and come out as UTF-8.
//
//   var client = new Auth.AuthClient();
//   if (client.Login("ada@example.com", password) == Auth.Codes.OK)
//       Use(client.Token, client.UserId);
//   client.InstallIo(new Auth.HttpsIo());   // optional: HTTP done by C#
//
// The library's state is process-wide and calls must not overlap, so every
// instance works on the same session; a host calls from one thread at a time.
using System;
using System.Runtime.InteropServices;

namespace Auth {

public sealed class AuthClient {
    // The installed backend and the unmanaged copy of its table, whose address
    // the library keeps: both stay until another table replaces them. Static,
    // like the library's state, so that no instance being collected can take
    // an installed table with it.
    static ManagedIo installedIo;
    static IntPtr installedTable = IntPtr.Zero;

    // Installs a C# backend (or null: the built-in one) for later calls.
    public void InstallIo(ManagedIo io) {
        IntPtr table = IntPtr.Zero;
        if (io != null) {
            table = Marshal.AllocHGlobal(Marshal.SizeOf(typeof(AuthIo)));
            Marshal.StructureToPtr(io.Table, table, false);
        }
        Native.auth_set_io(table);
        // The old table may go only now that it is no longer installed.
        if (installedTable != IntPtr.Zero) Marshal.FreeHGlobal(installedTable);
        installedTable = table;
        installedIo = io;
    }

    public ManagedIo InstalledIo { get { return installedIo; } }

    public int Login(string email, string password) { return Native.auth_login(email, password); }
    public int Register(string email, string password) { return Native.auth_register(email, password); }
    public int ParseLoginResponse(string json) { return Native.auth_parse_login_response(json); }
    public int FindUser(string email) { return Native.auth_find_user(email); }
    public int SendPasscode(string email) { return Native.auth_send_passcode(email); }
    public int CheckPasscode(string email, string passcode) {
        return Native.auth_check_passcode(email, passcode);
    }
    public int UpdatePassword(string email, string newPassword, string passcode) {
        return Native.auth_update_password(email, newPassword, passcode);
    }
    public int PasswordStrength(string password) { return Native.auth_password_strength(password); }
    public int PasswordValidate(string password) { return Native.auth_password_validate(password); }
    public int CheckEmail(string email) { return Native.auth_check_email(email); }
    public void SetError(string message) { Native.auth_set_error(message); }
    public int ParseError(string message) { return Native.auth_parse_error(message); }
    public void Cleanup() { Native.auth_cleanup(); }

    // Copies of the library's buffers, made at once; nothing is freed.
    public string Token { get { return Copy(Native.auth_get_token()); } }
    public string UserId { get { return Copy(Native.auth_get_user_id()); } }
    public string LastError { get { return Copy(Native.auth_last_error()); } }
    public string Result { get { return Copy(Native.auth_result()); } }

    static string Copy(IntPtr text) { return Marshal.PtrToStringUTF8(text) ?? ""; }
}

}
