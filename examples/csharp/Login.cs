// SPDX-License-Identifier: MIT
// Logs in through the auth-client library from C#, and shows the session;
// or walks through the forgot-password flow.
//
//   login.exe [--https-io] [--register] EMAIL   log in (register first)
//   login.exe [--https-io] --forgot EMAIL       find the account, send it a passcode
//   login.exe [--https-io] --reset EMAIL        check the passcode, set a new password
//
// The library (libauth-client.so.1) is the file AUTH_CLIENT_LIBRARY names, or
// is found through the loader's search path (LD_LIBRARY_PATH for a build tree). With --https-io the HTTP is done by
// the C# backend Auth.HttpsIo, otherwise by the library's built-in one.
// Standard input holds the password (for --reset: the passcode, then the new
// password), one line each; on a terminal they are asked for without echo.
// Before sending anything, the e-mail address and a new password go through
// the library's local checks. Each step prints the service's answer; a
// refusal prints "refused: " and the service's answer, a failure "failed: "
// and the library's text. Exit status: 0 success, 1 refused by the service,
// 2 failed, 64 bad command line, 66 no password or passcode.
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

        AuthClient made;
        try {
            made = new AuthClient(httpsIo ? new HttpsIo() : null);
        } catch (DllNotFoundException error) {  // names AUTH_CLIENT_LIBRARY
            return Fail(2, "login.exe: " + error.Message);
        }
        using (var client = made) {
            try {
                return Run(client, mode, email);
            } catch (AuthRefusedException refusal) {  // before AuthException: it is one
                Console.WriteLine("refused: " + Quoted(refusal.Message));
                return 1;
            } catch (AuthException error) {
                Console.WriteLine("failed: " + Quoted(error.Message));
                return 2;
            }
        }  // Dispose wipes the token: it does not outlive the host's use of it
    }

    static int Run(AuthClient client, string mode, string email) {
        Console.WriteLine("e-mail check: " + (client.CheckEmail(email) ? "plausible" : "not an e-mail address"));
        if (mode == "forgot") {
            Console.WriteLine("find user: " + client.FindUser(email));
            Console.WriteLine("send passcode: " + client.SendPasscode(email));
            return 0;
        }
        string passcode = null;
        if (mode == "reset" && (passcode = ReadSecret("Passcode: ")) == null)
            return Fail(66, "login.exe: no passcode on standard input");
        string password = ReadSecret(mode == "reset" ? "New password: " : "Password: ");
        if (password == null) return Fail(66, "login.exe: no password on standard input");
        if (mode != "login") ShowPasswordChecks(client, password);

        if (mode == "reset") {
            Console.WriteLine("check passcode: " + client.CheckPasscode(email, passcode));
            Console.WriteLine("update password: " + client.UpdatePassword(email, password, passcode));
            return 0;
        }
        // The Task form, as a UI thread would call it: the call runs on the
        // binding's worker thread, and this thread only waits for its end here.
        Session session = (mode == "register" ? client.RegisterAsync(email, password)
                                              : client.LoginAsync(email, password)).GetAwaiter().GetResult();
        // The session as examples/demo.c shows one; a token is a credential: never shown whole.
        Console.WriteLine("  token       : " + Session.Masked(session.Token));
        Console.WriteLine("  user id     : " + Quoted(session.UserId));
        return 0;
    }

    static void ShowPasswordChecks(AuthClient client, string password) {
        string[] verdicts = { "acceptable", "too short", "letters only" };
        Console.WriteLine("password check: " + verdicts[(int)client.PasswordValidate(password)]);
        Console.WriteLine("password strength: " + client.PasswordStrength(password) + "/" + Codes.STRENGTH_MAX);
    }

    static string Quoted(string text) { return "\"" + text + "\""; }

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

    static int Fail(int status, string message) {
        Console.Error.WriteLine(message);
        return status;
    }
}
