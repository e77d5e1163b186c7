// SPDX-License-Identifier: MIT
// Logs in through the auth-client library from C#, and shows the session;
// or walks through the forgot-password flow.
//
//   login.exe [--https-io] [--register] EMAIL   log in (register first)
//   login.exe [--https-io] --forgot EMAIL       find the account, send it a passcode
//   login.exe [--https-io] --reset EMAIL        check the passcode, set a new password
//
// The library (libauth-client.so.1) is found through the loader's search path
// (LD_LIBRARY_PATH for a build tree). With --https-io the HTTP is done by
// the C# backend Auth.HttpsIo, otherwise by the library's built-in one.
// Standard input holds the password (for --reset: the passcode, then the new
// password), one line each; on a terminal they are asked for without echo.
// Before sending anything, the e-mail address and a new password go through
// the library's local checks. Exit status: 0 success, 1 refused by the
// service, 2 failed, 64 bad command line, 66 no password or passcode.
using System;
using System.Text;
using Auth;

static class Login {
    const string Usage = "usage: login.exe [--https-io] [--register | --forgot | --reset] EMAIL";

    static int Main(string[] args) {
        Console.OutputEncoding = new UTF8Encoding(false);
        Console.InputEncoding = new UTF8Encoding(false);
        bool httpsIo = false;
        string mode = "login", email = null;
        foreach (string arg in args) {
            if (arg == "--help" || arg == "-h") {
                Console.WriteLine(Usage);
                Console.WriteLine("Logs in through the auth-client library from C# and shows the session,");
                Console.WriteLine("or runs the forgot-password flow (--forgot, then --reset).");
                return 0;
            }
            if (arg == "--https-io") httpsIo = true;
            else if (arg == "--register" || arg == "--forgot" || arg == "--reset") mode = arg.Substring(2);
            else if (!arg.StartsWith("-") && email == null) email = arg;
            else return Fail(64, Usage);
        }
        if (email == null) return Fail(64, Usage);

        var client = new AuthClient();
        if (httpsIo) client.InstallIo(new HttpsIo());
        try {
            return Run(client, mode, email);
        } finally {
            client.Cleanup();  // the token does not outlive the host's use of it
            client.InstallIo(null);
        }
    }

    static int Run(AuthClient client, string mode, string email) {
        Console.WriteLine("e-mail check: " + (client.CheckEmail(email) == Codes.EMAIL_PLAUSIBLE
                                               ? "plausible" : "not an e-mail address"));
        if (mode == "forgot") {
            int found = client.FindUser(email);
            Show("find user", found, client);
            if (found != Codes.OK) return Status(found);
            int sent = client.SendPasscode(email);
            Show("send passcode", sent, client);
            return Status(sent);
        }
        string passcode = null;
        if (mode == "reset" && (passcode = ReadSecret("Passcode: ")) == null)
            return Fail(66, "login.exe: no passcode on standard input");
        string password = ReadSecret(mode == "reset" ? "New password: " : "Password: ");
        if (password == null) return Fail(66, "login.exe: no password on standard input");
        if (mode != "login") ShowPasswordChecks(client, password);

        if (mode == "reset") {
            int right = client.CheckPasscode(email, passcode);
            Show("check passcode", right, client);
            if (right != Codes.OK) return Status(right);
            int updated = client.UpdatePassword(email, password, passcode);
            Show("update password", updated, client);
            return Status(updated);
        }
        int code = mode == "register" ? client.Register(email, password) : client.Login(email, password);
        Show("result", code, client);
        string token = client.Token, userId = client.UserId;
        if (token.Length > 0) Console.WriteLine("token: " + Masked(token));  // a credential: never shown whole
        if (userId.Length > 0) Console.WriteLine("user id: " + Quoted(userId));
        return Status(code);
    }

    static void ShowPasswordChecks(AuthClient client, string password) {
        string[] verdicts = { "acceptable", "too short", "letters only" };
        int verdict = client.PasswordValidate(password);
        Console.WriteLine("password check: " + (verdict >= 0 && verdict < verdicts.Length ? verdicts[verdict] : verdict.ToString()));
        Console.WriteLine("password strength: " + client.PasswordStrength(password) + "/" + Codes.STRENGTH_MAX);
    }

    static void Show(string what, int code, AuthClient client) {
        Console.WriteLine(what + ": " + code);
        Console.WriteLine("error: " + Quoted(client.LastError));
    }

    static string Quoted(string text) { return "\"" + text + "\""; }

    // A token as it may be shown: its first 4 characters and its length.
    static string Masked(string token) {
        string length = "(" + token.Length + " characters)";
        return token.Length <= 8 ? length : token.Substring(0, 4) + "... " + length;
    }

    static string ReadSecret(string prompt) {
        if (!Console.IsInputRedirected) {
            Console.Write(prompt);
            var typed = new StringBuilder();
            for (ConsoleKeyInfo key; (key = Console.ReadKey(true)).Key != ConsoleKey.Enter;) {
                if (key.Key == ConsoleKey.Backspace) { if (typed.Length > 0) typed.Length--; }
                else typed.Append(key.KeyChar);
            }
            Console.WriteLine();
            return typed.ToString();
        }
        return Console.In.ReadLine();
    }

    static int Status(int code) { return code == Codes.OK ? 0 : code == Codes.REFUSED ? 1 : 2; }

    static int Fail(int status, string message) {
        Console.Error.WriteLine(message);
        return status;
    }
}
