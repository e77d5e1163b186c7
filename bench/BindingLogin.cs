// SPDX-License-Identifier: MIT
// N logins through the C# binding, one after the other, timed as a whole
// after one warm, untimed login (which also compiles the methods), with the
// built-in transport; or N cancelled logins, each timed from the cancel to
// the call's end:
//
//   mono binding-login.exe sync|async COUNT EMAIL PASSWORD
//   mono binding-login.exe cancel-sync|cancel-async COUNT EMAIL PASSWORD
//
// sync calls AuthClient.Login; async waits for each LoginAsync in turn (the
// call hops to the binding's worker thread and back). Prints the seconds
// the COUNT logins took; exits 1 if one brought no token. The cancel forms
// have the stand-in (STANDIN_CONTROL) hold each answer back, cancel the
// call's token 100 ms into it, and print the seconds from Cancel() to the
// OperationCanceledException, one line a login; exit 1 if one was not
// cancelled.
using System;
using System.Diagnostics;
using System.Globalization;
using System.Net;
using System.Threading;
using System.Threading.Tasks;
using Auth;

static class BindingLogin {
    static int Main(string[] args) {
        bool async = args[0].EndsWith("async");
        int count = int.Parse(args[1], CultureInfo.InvariantCulture);
        string email = args[2], password = args[3];
        using (var client = new AuthClient()) {
            LogIn(client, async, email, password, CancellationToken.None);
            return args[0].StartsWith("cancel-") ? Cancel(client, async, count, email, password)
                                                 : Time(client, async, count, email, password);
        }
    }

    static int Time(AuthClient client, bool async, int count, string email, string password) {
        bool allTokens = true;
        var clock = Stopwatch.StartNew();
        for (int i = 0; i < count; i++)
            allTokens &= LogIn(client, async, email, password, CancellationToken.None).Token.Length > 0;
        double took = clock.Elapsed.TotalSeconds;
        if (!allTokens) {
            Console.Error.WriteLine("binding-login: no token in an answer");
            return 1;
        }
        Console.WriteLine(took.ToString("F6", CultureInfo.InvariantCulture));
        return 0;
    }

    static int Cancel(AuthClient client, bool async, int count, string email, string password) {
        string control = Environment.GetEnvironmentVariable("STANDIN_CONTROL") + "/script";
        for (int i = 0; i < count; i++) {
            using (var web = new WebClient()) web.UploadString(control, "[{\"delay\": 10, \"body\": \"{}\"}]");
            using (var cancel = new CancellationTokenSource()) {
                long cancelled = 0;
                Task canceller = Task.Run(() => {
                    Thread.Sleep(100);
                    Volatile.Write(ref cancelled, Stopwatch.GetTimestamp());
                    cancel.Cancel();
                });
                try {
                    LogIn(client, async, email, password, cancel.Token);
                    Console.Error.WriteLine("binding-login: a login was not cancelled");
                    return 1;
                } catch (OperationCanceledException) {
                    long ended = Stopwatch.GetTimestamp();
                    canceller.Wait();
                    double took = (double)(ended - Volatile.Read(ref cancelled)) / Stopwatch.Frequency;
                    Console.WriteLine(took.ToString("F6", CultureInfo.InvariantCulture));
                }
            }
        }
        return 0;
    }

    static Session LogIn(AuthClient client, bool async, string email, string password, CancellationToken cancel) {
        return async ? client.LoginAsync(email, password, cancel).GetAwaiter().GetResult()
                     : client.Login(email, password, cancel);
    }
}
