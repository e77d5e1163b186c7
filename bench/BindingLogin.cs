// SPDX-License-Identifier: MIT
// N logins through the C# binding, one after the other, timed as a whole
// after one warm, untimed login (which also compiles the methods), with the
// built-in transport:
//
//   mono binding-login.exe sync|async COUNT EMAIL PASSWORD
//
// sync calls AuthClient.Login; async waits for each LoginAsync in turn (the
// call hops to the binding's worker thread and back). Prints the seconds
// the COUNT logins took; exits 1 if one brought no token.
using System;
using System.Diagnostics;
using System.Globalization;
using Auth;

static class BindingLogin {
    static int Main(string[] args) {
        bool async = args[0] == "async";
        int count = int.Parse(args[1], CultureInfo.InvariantCulture);
        string email = args[2], password = args[3];
        bool allTokens = true;
        double took;
        using (var client = new AuthClient()) {
            LogIn(client, async, email, password);
            var clock = Stopwatch.StartNew();
            for (int i = 0; i < count; i++) allTokens &= LogIn(client, async, email, password).Token.Length > 0;
            took = clock.Elapsed.TotalSeconds;
        }
        if (!allTokens) {
            Console.Error.WriteLine("binding-login: no token in an answer");
            return 1;
        }
        Console.WriteLine(took.ToString("F6", CultureInfo.InvariantCulture));
        return 0;
    }

    static Session LogIn(AuthClient client, bool async, string email, string password) {
        return async ? client.LoginAsync(email, password).GetAwaiter().GetResult() : client.Login(email, password);
    }
}
