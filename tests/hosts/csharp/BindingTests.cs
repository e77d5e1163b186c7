// SPDX-License-Identifier: MIT
// The C# binding inside the sandbox: its declarations against the header,
// sessions returned and errors thrown with their kinds and statuses,
// cancelling, the in-process backend (delegates, ownership of the texts,
// their release and wiping), UTF-8 both ways, the garbage collector running
// between calls while a C# table is installed, many tasks and threads sharing
// a client, the Task form leaving its caller free, and the HTTPS backend
// against the stand-in service.
//
//   mono binding-tests.exe HEADER   (inside tests/fixtures/sandbox.sh, with
//                                    the test CA in Mono's certificate store)
//   mono binding-tests.exe --load [PATH]   makes a client of the library at
//                                    PATH (none: the usual search) and reads
//                                    a login answer with it
using System;
using System.Collections.Generic;
using System.Linq;
using System.Net;
using System.Reflection;
using System.Text;
using System.Text.RegularExpressions;
using System.Threading;
using System.Threading.Tasks;
using Auth;

static class BindingTests {
    static readonly TimeSpan GateTime = TimeSpan.FromSeconds(30);  // a held request's longest wait
    static string header;

    static int Main(string[] args) {
        if (args[0] == "--load") return Load(args.Length > 1 ? args[1] : null);
        header = System.IO.File.ReadAllText(args[0]);
        var cases = new List<KeyValuePair<string, Action>> {
            Case("every function of the header is declared with its types", DeclarationsMatchTheHeader),
            Case("the codes are the header's", CodesMatchTheHeader),
            Case("a login returns its session", LoginReturnsItsSession),
            Case("refusals and failures are thrown", RefusalsAndFailuresAreThrown),
            Case("failures of the built-in transport have their kinds", BuiltInFailureKinds),
            Case("cancelling ends a stalled call, and the next one works", CancellingEndsAStalledCall),
            Case("a call cancelled before it runs sends nothing", CancelledBeforeItRuns),
            Case("a transport sees the call's token", TransportSeesTheToken),
            Case("texts the binding made are wiped", TextsAreWiped),
            Case("a library that cannot be loaded is named", LibraryNotLoaded),
            Case("recovery calls return the service's answers", RecoveryAnswers),
            Case("a text holding a NUL is refused before the library reads it", NulInsideIsRefused),
            Case("UTF-8 in and out", Utf8InAndOut),
            Case("installed tables survive the garbage collector", TablesSurviveCollections),
            Case("many tasks and threads log in at once", ManyTasksLogInAtOnce),
            Case("the Task form leaves its caller free", TaskFormLeavesTheCallerFree),
            Case("disposing wipes the session and ends the client", DisposingEndsTheClient),
            Case("the HTTPS backend checks what it reaches", HttpsBackendChecks),
            Case("the HTTPS backend sends what the library wrote", HttpsBackendRequests),
            Case("the HTTPS backend through the library", HttpsBackendThroughTheLibrary),
        };
        int failed = 0;
        foreach (var test in cases) {
            try {
                Control("/reset", "");
                test.Value();
                Console.WriteLine("PASS " + test.Key);
            } catch (Exception error) {
                failed++;
                Console.WriteLine("FAIL " + test.Key + ": " + error);
            }
        }
        Console.WriteLine(failed == 0 ? "all passed" : failed + " failed");
        return failed == 0 ? 0 : 1;
    }

    static KeyValuePair<string, Action> Case(string name, Action test) {
        return new KeyValuePair<string, Action>(name, test);
    }

    static void Equal<T>(T expected, T actual, string what) {
        if (!EqualityComparer<T>.Default.Equals(expected, actual))
            throw new Exception(what + ": expected <" + expected + ">, got <" + actual + ">");
    }

    static void Contains(string part, string text, string what) {
        if (text == null || !text.Contains(part))
            throw new Exception(what + ": <" + text + "> does not contain <" + part + ">");
    }

    // Every text the backend handed out came back once, and nothing else did.
    static void AllReleased(ManagedIo io) {
        Equal(0, io.Outstanding, "texts handed out and never released");
        Equal(0, io.ForeignFrees, "texts released that the backend never handed out");
    }

    static void Throws<T>(Action call, string message, string what) where T : Exception {
        try {
            call();
        } catch (T error) {
            Equal(typeof(T), error.GetType(), what + ": exception");
            if (message != null) Equal(message, error.Message, what + ": message");
            return;
        }
        throw new Exception(what + ": " + typeof(T).Name + " not thrown");
    }

    // A client of its own for each test, over a scripted backend or the built-in one.
    static AuthClient Client(ManagedIo io) { return new AuthClient(io); }

    static string Control(string path, string body) {
        using (var control = new WebClient()) {
            string address = Environment.GetEnvironmentVariable("STANDIN_CONTROL") + path;
            return body == null ? control.DownloadString(address) : control.UploadString(address, body);
        }
    }

    static void Script(string answers) { Control("/script", answers); }

    // --- declarations ------------------------------------------------------
    static Type CSharpType(string cType, bool result) {
        cType = Regex.Replace(cType.Replace("AUTH_API", ""), @"\s+", " ").Trim();
        switch (cType) {
            case "void": return typeof(void);
            case "int32_t": return typeof(int);
            case "int64_t": return typeof(long);
            case "const char *": return result ? typeof(IntPtr) : typeof(string);
            case "const auth_io *": return typeof(IntPtr);
            default: throw new Exception("no C# type for " + cType);
        }
    }

    static void DeclarationsMatchTheHeader() {
        var declared = new Dictionary<string, string>();
        var pattern = new Regex(@"^AUTH_API\s+([^;(]*?)\b(auth_\w+)\s*\(([^)]*)\)", RegexOptions.Multiline);
        foreach (Match m in pattern.Matches(header)) {
            Type result = CSharpType(m.Groups[1].Value, true);
            var parameters = m.Groups[3].Value.Trim() == "void" ? new string[0]
                : m.Groups[3].Value.Split(',').Select(p => Regex.Replace(p, @"\w+\s*$", ""));
            declared[m.Groups[2].Value] = result.Name + "(" +
                string.Join(",", parameters.Select(p => CSharpType(p, false).Name)) + ")";
        }
        Equal(22, declared.Count, "functions in the header");
        var bound = typeof(Native).GetMethods(BindingFlags.Public | BindingFlags.Static)
            .ToDictionary(f => f.Name, f => f.ReturnType.Name + "(" +
                          string.Join(",", f.GetParameters().Select(p => p.ParameterType.Name)) + ")");
        foreach (var function in declared) {
            string have;
            Equal(true, bound.TryGetValue(function.Key, out have), function.Key + " is declared");
            Equal(function.Value, have, function.Key);
        }
        Equal(declared.Count, bound.Count, "functions declared in C#");
    }

    static void CodesMatchTheHeader() {
        var codes = Regex.Matches(header, @"^#define AUTH_CLIENT_(\w+) \(?(-?\d+)\)?$", RegexOptions.Multiline)
            .Cast<Match>().Where(m => !m.Groups[1].Value.StartsWith("VERSION"))
            .ToDictionary(m => m.Groups[1].Value, m => int.Parse(m.Groups[2].Value));
        var constants = typeof(Codes).GetFields().ToDictionary(f => f.Name, f => (int)f.GetValue(null));
        Equal(string.Join(",", codes.OrderBy(c => c.Key)), string.Join(",", constants.OrderBy(c => c.Key)),
              "codes");
    }

    // --- sessions and errors, through the in-process backend ---------------
    static void LoginReturnsItsSession() {
        string answer = "{\"token\":\"tk-" + new string('7', 40) + "\",\"userId\":\"u-42\"}";
        var io = new ScriptedIo().Answer(200, answer);
        using (var client = Client(io)) {
            Session session = client.Login("ada@example.com", "pw\"1");
            Equal("tk-" + new string('7', 40), session.Token, "token");
            Equal("u-42", session.UserId, "user id");
            Equal(answer, session.Answer, "answer");
            Equal(false, session.ToString().Contains("tk-7"), "the token in ToString()");
            Contains("43 characters", session.ToString(), "ToString()");
        }
        var request = io.Requests.Single();
        Equal("POST", request.Method, "method");
        Contains("/api/User/LogIn", request.Url, "URL");
        Equal("{\"u\":\"ada@example.com\",\"p\":\"pw\\\"1\"}", request.Body, "body");
        Equal("application/json", request.ContentType, "content type");
        AllReleased(io);
    }

    // What was thrown, with its kind, status and retry verdict.
    static void Failed(Type thrown, string message, FailureKind kind, int? status, bool retryable,
                       AuthException error, string what) {
        Equal(thrown, error.GetType(), what + ": exception");
        if (message != null) Equal(message, error.Message, what + ": message");
        Equal(kind, error.Kind, what + ": kind");
        Equal(status, error.HttpStatus, what + ": HTTP status");
        Equal(retryable, error.IsRetryable, what + ": retryable");
        Equal(thrown == typeof(AuthRefusedException) ? Codes.REFUSED : Codes.FAILURE, error.Code, what + ": code");
    }

    static AuthException Thrown(Action call, string what) {
        try {
            call();
        } catch (AuthException error) {  // the refused one is a kind of it
            return error;
        }
        throw new Exception(what + ": nothing thrown");
    }

    static void RefusalsAndFailuresAreThrown() {
        var cases = new[] {  // what the backend does, what is thrown, its message, kind, status, retryable
            new { Script = (Action<ScriptedIo>)(io => io.Answer(400, "wrong e-mail or password")),
                  Thrown = typeof(AuthRefusedException), Message = "wrong e-mail or password",
                  Kind = FailureKind.None, Status = (int?)400, Retry = false },
            new { Script = (Action<ScriptedIo>)(io => io.Answer(400, "")),
                  Thrown = typeof(AuthRefusedException), Message = "refused by the service",
                  Kind = FailureKind.None, Status = (int?)400, Retry = false },
            new { Script = (Action<ScriptedIo>)(io => io.Answer(500, "down")),
                  Thrown = typeof(AuthStatusException), Message = "LogIn: unexpected HTTP 500",
                  Kind = FailureKind.Status, Status = (int?)500, Retry = true },
            new { Script = (Action<ScriptedIo>)(io => io.Answer(429, "slow down")),
                  Thrown = typeof(AuthStatusException), Message = "LogIn: unexpected HTTP 429",
                  Kind = FailureKind.Status, Status = (int?)429, Retry = true },
            new { Script = (Action<ScriptedIo>)(io => io.Answer(404, "not here")),
                  Thrown = typeof(AuthStatusException), Message = "LogIn: unexpected HTTP 404",
                  Kind = FailureKind.Status, Status = (int?)404, Retry = false },
            new { Script = (Action<ScriptedIo>)(io => io.Fail(new TransportException("link down"))),
                  Thrown = typeof(AuthTransportException), Message = "link down",
                  Kind = FailureKind.Transport, Status = (int?)null, Retry = false },
            // Any exception stops at the table's edge; one without a message is named.
            new { Script = (Action<ScriptedIo>)(io => io.Fail(new InvalidOperationException(""))),
                  Thrown = typeof(AuthTransportException), Message = "InvalidOperationException",
                  Kind = FailureKind.Transport, Status = (int?)null, Retry = false },
            new { Script = (Action<ScriptedIo>)(io => io.Fail(new ArgumentException("ünïcode fault"))),
                  Thrown = typeof(AuthTransportException), Message = "ünïcode fault",
                  Kind = FailureKind.Transport, Status = (int?)null, Retry = false },
        };
        foreach (var c in cases) {
            var io = new ScriptedIo();
            c.Script(io);
            using (var client = Client(io)) {
                AuthException error = Thrown(() => client.Login("ada@example.com", "pw"), c.Message);
                Failed(c.Thrown, c.Message, c.Kind, c.Status, c.Retry, error, c.Message);
            }
            AllReleased(io);
        }
        var empty = new ScriptedIo().Answer(200, (string)null);
        using (var client = Client(empty)) {
            Session session = client.Login("ada@example.com", "pw");
            Equal("||", session.Token + "|" + session.UserId + "|" + session.Answer, "session of no answer");
            Failed(typeof(AuthArgumentException), "email is required", FailureKind.Argument, null, false,
                   Thrown(() => client.Login("", "pw"), "no e-mail"), "no e-mail");
            Failed(typeof(AuthAnswerException), "JSON parse failed", FailureKind.Answer, null, false,
                   Thrown(() => client.ParseLoginResponse("not json"), "not JSON"), "not JSON");
            Equal("u-9", client.ParseLoginResponse("{\"userId\":\"u-9\"}").UserId, "parsed answer");
        }
    }

    // Through the built-in transport, against the stand-in's answers.
    static void BuiltInFailureKinds() {
        string email = "kinds@example.com";
        using (var client = Client(null)) {
            client.Register(email, "pw-kinds-1");
            Failed(typeof(AuthRefusedException), "wrong e-mail or password", FailureKind.None, 400, false,
                   Thrown(() => client.Login(email, "wrong"), "refusal"), "refusal");
            var cases = new[] {  // the stand-in's answer, what is thrown, kind, status, retryable
                new { Answer = "{\"status\": 503, \"body\": \"busy\"}", Thrown = typeof(AuthStatusException),
                      Kind = FailureKind.Status, Status = (int?)503, Retry = true },
                new { Answer = "{\"status\": 200, \"body\": \"{\\\"token\\\": \\\"tk-cut\\\"}\", \"reset_after\": 4}",
                      Thrown = typeof(AuthNetworkException), Kind = FailureKind.Network, Status = (int?)null, Retry = true },
                new { Answer = "{\"raw\": \"HTTP/1.1 200 OK\\r\\nContent-Length: 2\\r\\nContent-Length: 3\\r\\n\\r\\n{}\"}",
                      Thrown = typeof(AuthAnswerException), Kind = FailureKind.Answer, Status = (int?)null, Retry = false },
            };
            foreach (var c in cases) {
                Script("[" + c.Answer + "]");
                Failed(c.Thrown, null, c.Kind, c.Status, c.Retry, Thrown(() => client.Login(email, "pw-kinds-1"), c.Answer),
                       c.Answer);
            }
        }
    }

    // A login whose answer the stand-in holds back, cancelled while it waits;
    // the next login gets its answer as usual.
    static void CancellingEndsAStalledCall() {
        string email = "stalled@example.com";
        using (var client = Client(null)) {
            string id = client.Register(email, "pw-stalled-1").UserId;
            foreach (bool task in new[] { false, true }) {
                string what = task ? "LoginAsync" : "Login";
                Script("[{\"delay\": 20, \"body\": \"{}\"}]");
                using (var cancel = new CancellationTokenSource()) {
                    cancel.CancelAfter(200);
                    try {
                        if (task) client.LoginAsync(email, "pw-stalled-1", cancel.Token).GetAwaiter().GetResult();
                        else client.Login(email, "pw-stalled-1", cancel.Token);
                        throw new Exception(what + ": not cancelled");
                    } catch (OperationCanceledException error) {
                        Equal(task ? typeof(TaskCanceledException) : typeof(OperationCanceledException),
                              error.GetType(), what + ": exception");
                        Equal(cancel.Token, error.CancellationToken, what + ": token");
                    }
                }
                Equal(id, client.Login(email, "pw-stalled-1").UserId, "the login after " + what);
            }
        }
    }

    static void CancelledBeforeItRuns() {
        var io = new ScriptedIo();
        var cancelled = new CancellationToken(true);
        using (var client = Client(io)) {
            Throws<OperationCanceledException>(() => client.Login("ada@example.com", "pw", cancelled), null, "Login");
            Task<string> task = client.FindUserAsync("ada@example.com", cancelled);
            Equal(true, task.IsCanceled, "FindUserAsync");
            Throws<TaskCanceledException>(() => task.GetAwaiter().GetResult(), null, "FindUserAsync's result");
        }
        // Cancelled while another thread holds the library: it ends at once, unsent.
        using (var cancel = new CancellationTokenSource()) {
            Task<Session> blocked;
            lock (AuthClient.Gate) {
                blocked = Task.Run(() => Client(io).Login("ada@example.com", "pw", cancel.Token));
                Equal(false, blocked.Wait(100), "a call while the library is held");
                cancel.Cancel();
                Equal(true, ((IAsyncResult)blocked).AsyncWaitHandle.WaitOne(GateTime), "the call's end");
            }
            Equal(typeof(OperationCanceledException), blocked.Exception.InnerException.GetType(), "its exception");
        }
        // Cancelled while it waits behind a held call: it ends at once, unsent.
        var held = new HeldIo();
        using (var holding = Client(held))
        using (var waiting = Client(io))
        using (var cancel = new CancellationTokenSource()) {
            Task<Session> login = holding.LoginAsync("ada@example.com", "pw");
            Equal(true, held.Entered.Wait(GateTime), "the held request started");
            Task<string> queued = waiting.SendPasscodeAsync("ada@example.com", cancel.Token);
            cancel.Cancel();
            Throws<TaskCanceledException>(() => queued.GetAwaiter().GetResult(), null, "the queued call");
            Equal(false, login.IsCompleted, "the held call when the queued one ended");
            held.Release.Set();
            Equal("tk-held", login.GetAwaiter().GetResult().Token, "the held call's token");
        }
        Equal(0, io.Requests.Count, "requests sent");
    }

    // Waits for its call's token to be cancelled.
    sealed class WaitingIo : ManagedIo {
        public readonly ManualResetEventSlim Entered = new ManualResetEventSlim();

        protected override Reply Exchange(string method, string url, string body, string contentType) {
            Entered.Set();
            if (Cancellation.WaitHandle.WaitOne(GateTime)) throw new TransportException("stopped");
            return new Reply(200, "{}");
        }
    }

    static void TransportSeesTheToken() {
        var io = new WaitingIo();
        using (var client = Client(io))
        using (var cancel = new CancellationTokenSource()) {
            Task.Run(() => {
                if (io.Entered.Wait(GateTime)) cancel.Cancel();
            });
            Throws<OperationCanceledException>(() => client.Login("ada@example.com", "pw", cancel.Token), null,
                                               "a cancel the transport saw");
        }
        AllReleased(io);
    }

    // Answers with the replies it was given, in order.
    sealed class RepliesIo : ManagedIo {
        readonly Queue<Reply> replies;
        public RepliesIo(params Reply[] replies) { this.replies = new Queue<Reply>(replies); }

        protected override Reply Exchange(string method, string url, string body, string contentType) {
            return replies.Dequeue();
        }
    }

    // A body the binding encoded from a text is wiped once the library has
    // its copy; one the transport gave as bytes stays as it was.
    static void TextsAreWiped() {
        var made = new Reply(200, "{\"token\":\"tk-made\"}");
        byte[] given = Encoding.UTF8.GetBytes("{\"token\":\"tk-given\"}");
        var io = new RepliesIo(made, new Reply(200, given));
        using (var client = Client(io)) {
            Equal("tk-made", client.Login("ada@example.com", "pw").Token, "the first token");
            Equal("tk-given", client.Login("ada@example.com", "pw").Token, "the second token");
        }
        Equal(true, made.Body.All(b => b == 0), "the body made from a text, wiped");
        Equal("{\"token\":\"tk-given\"}", Encoding.UTF8.GetString(given), "the body given as bytes");
        AllReleased(io);
    }

    // The library is loaded in this process already; these files are not it.
    static void LibraryNotLoaded() {
        foreach (string path in new[] { "/nonexistent/libauth-client.so.1", "libdl.so.2" }) {
            try {
                new AuthClient(library: path).Dispose();
                throw new Exception(path + ": loaded");
            } catch (DllNotFoundException error) {
                Contains(path, error.Message, "the message");
                Contains("new AuthClient(library: PATH)", error.Message, "the message");
                Contains("AUTH_CLIENT_LIBRARY", error.Message, "the message");
            }
        }
    }

    static int Load(string path) {
        try {
            using (var client = new AuthClient(library: path))
                Console.WriteLine("loaded: " + client.ParseLoginResponse("{\"userId\":\"u-7\"}").UserId);
            return 0;
        } catch (DllNotFoundException error) {
            Console.WriteLine("not loaded: " + error.Message);
            return 3;
        }
    }

    static void RecoveryAnswers() {
        var io = new ScriptedIo().Answer(200, "found").Answer(400, "no such account").Answer(200, "sent")
            .Answer(200, "right").Answer(400, "wrong passcode").Answer(400, "stale");
        string email = "a+b@example.com";
        using (var client = Client(io)) {
            Equal("found", client.FindUser(email), "find user");
            Throws<AuthRefusedException>(() => client.FindUser("nobody@example.com"), "no such account", "find nobody");
            Equal("sent", client.SendPasscode(email), "send passcode");
            Equal("right", client.CheckPasscode(email, "12 34"), "check passcode");
            Throws<AuthRefusedException>(() => client.CheckPasscode(email, "0"), "wrong passcode", "wrong passcode");
            Throws<AuthStatusException>(() => client.UpdatePassword(email, "battery-9", "1234"),
                                        "UpdatePassword: HTTP 400", "update refused");
            Throws<AuthTransportException>(() => client.UpdatePassword(email, "battery-9", "1234"),
                                           "no scripted answer", "update without answer");
        }
        var urls = io.Requests.Select(r => r.Method + " " + r.Url.Substring(r.Url.IndexOf("/api/"))).ToArray();
        Equal(string.Join("\n", new[] {
            "POST /api/AAA/FindUser", "POST /api/AAA/FindUser",
            "GET /api/AAA/SentPassCode?username=a%2Bb%40example.com",
            "GET /api/AAA/CheckPassCode?username=a%2Bb%40example.com&passcode=12%2034",
            "GET /api/AAA/CheckPassCode?username=a%2Bb%40example.com&passcode=0",
            "POST /api/AAA/UpdatePassword", "POST /api/AAA/UpdatePassword" }),
            string.Join("\n", urls), "requests");
        AllReleased(io);
    }

    static void NulInsideIsRefused() {
        var io = new ScriptedIo();
        using (var client = Client(io)) {
            Throws<ArgumentException>(() => client.Login("ada@example.com", "pw\0tail"), null, "login");
            Throws<ArgumentException>(() => client.CheckEmail("ada@example.com\0"), null, "e-mail check");
        }
        Equal(0, io.Requests.Count, "requests");
    }

    static void Utf8InAndOut() {
        string email = "zoë@exämple.com", password = "pässwörd-€-7", token = "tök€n-日本-" + new string('x', 9);
        var io = new ScriptedIo().Answer(200, "{\"token\":\"" + token + "\",\"userId\":\"üser-1\"}")
            .Answer(200, "");
        using (var client = Client(io)) {
            Session session = client.Login(email, password);
            Equal(token, session.Token, "token");
            Equal("üser-1", session.UserId, "user id");
            client.SendPasscode(email);
            // The local checks count bytes: three two-byte letters make six "other" bytes.
            Equal(2, client.PasswordStrength("äöü"), "strength of six UTF-8 bytes");
            Equal(true, client.CheckEmail(email), "e-mail check");
            Equal(PasswordVerdict.TooShort, client.PasswordValidate("äö"), "verdict");
            Equal(PasswordVerdict.LettersOnly, client.PasswordValidate("abcdefg"), "verdict");
            Equal(PasswordVerdict.Acceptable, client.PasswordValidate("äöü"), "verdict");
        }
        Equal("{\"u\":\"" + email + "\",\"p\":\"" + password + "\"}", io.Requests[0].Body, "body");
        Contains("username=zo%C3%AB%40ex%C3%A4mple.com", io.Requests[1].Url, "query");
        AllReleased(io);
    }

    // No reference to the backend stays on the caller's side: the client
    // that installed it is gone too, and the collector runs before every
    // call, which the library makes through the table still installed.
    static ScriptedIo LogInThroughAFreshClient(int round) {
        var io = new ScriptedIo().Answer(200, "{\"token\":\"tk-" + round + "\"}").Answer(200, "{}");
        Equal("tk-" + round, new AuthClient(io).Login("ada@example.com", "pw").Token, "token in round " + round);
        return io;
    }

    static void Collect() {
        GC.Collect();
        GC.WaitForPendingFinalizers();
        GC.Collect();
    }

    static void TablesSurviveCollections() {
        for (int round = 0; round < 100; round++) {
            var io = new WeakReference(LogInThroughAFreshClient(round));
            Collect();
            lock (AuthClient.Gate) Equal(Codes.OK, Native.auth_login("ada@example.com", "pw"), "login in round " + round);
            Collect();
            Equal(true, io.IsAlive, "the installed backend in round " + round);
            AllReleased((ManagedIo)io.Target);
        }
        using (var client = Client(new HttpsIo())) {
            for (int round = 0; round < 20; round++) {
                Collect();
                Throws<AuthTransportException>(() => client.FindUser("ada@example.com"),
                                               "certificate not accepted (RemoteCertificateNameMismatch)",
                                               "round " + round);
            }
            AllReleased(client.Transport);
        }
    }

    // --- threads and tasks ---------------------------------------------------
    // Against the stand-in, through the built-in transport and a slow
    // service, so that unguarded calls would overlap inside the library.
    static void ManyTasksLogInAtOnce() {
        const int accounts = 8;
        using (var client = Client(null)) {
            var ids = Enumerable.Range(0, accounts)
                .Select(n => client.Register("many-" + n + "@example.com", "pw-" + n).UserId).ToArray();
            Script("[{\"service\": true, \"delay\": 0.01, \"repeat\": true}]");
            var tasks = new List<Task<Session>>();
            for (int round = 0; round < 3; round++) {
                for (int n = 0; n < accounts; n++) {
                    int account = n;
                    tasks.Add(client.LoginAsync("many-" + account + "@example.com", "pw-" + account));
                    tasks.Add(Task.Run(() => client.Login("many-" + account + "@example.com", "pw-" + account)));
                }
            }
            Task.WaitAll(tasks.ToArray());
            for (int i = 0; i < tasks.Count; i++) {
                Session session = tasks[i].Result;
                Equal(ids[(i / 2) % accounts], session.UserId, "user id of call " + i);
                Contains(session.Token, session.Answer, "answer of call " + i);
            }
            Equal(tasks.Count, tasks.Select(t => t.Result.Token).Distinct().Count(), "distinct tokens");
        }
    }

    // Holds each request until released, and notes the thread it ran on.
    sealed class HeldIo : ManagedIo {
        public readonly ManualResetEventSlim Entered = new ManualResetEventSlim(), Release = new ManualResetEventSlim();
        public Thread Thread;

        protected override Reply Exchange(string method, string url, string body, string contentType) {
            Thread = Thread.CurrentThread;
            Entered.Set();
            if (!Release.Wait(GateTime)) throw new TransportException("never released");
            return new Reply(200, "{\"token\":\"tk-held\"}");
        }
    }

    // The held call finishes only once the caller, free meanwhile, has
    // ticked and released it; the local checks answer while the call holds
    // the library.
    static void TaskFormLeavesTheCallerFree() {
        var io = new HeldIo();
        using (var client = Client(io)) {
            Task<Session> login = client.LoginAsync("ada@example.com", "pw");
            Equal(true, io.Entered.Wait(GateTime), "the request started");
            int ticks = 0;
            using (var timer = new Timer(_ => Interlocked.Increment(ref ticks), null, 0, 10)) {
                while (Volatile.Read(ref ticks) < 3) Thread.Sleep(10);
            }
            Equal(false, login.IsCompleted, "login before its release");
            Equal(5, client.PasswordStrength("Ab1-xyz"), "strength while the call holds the library");
            // Another thread's call waits for as long as the held one lasts.
            var other = new ScriptedIo().Answer(200, "{\"token\":\"tk-other\"}");
            Task<Session> waiting = Task.Run(() => Client(other).Login("bob@example.com", "pw"));
            Equal(false, waiting.Wait(200), "another call while one holds the library");
            Equal(0, other.Requests.Count, "requests of the other call");
            io.Release.Set();
            Equal("tk-held", login.GetAwaiter().GetResult().Token, "token");
            Equal("tk-other", waiting.Result.Token, "the other call's token");
            Equal(false, io.Thread == Thread.CurrentThread, "the call ran on the caller's thread");
            Equal("auth-client", io.Thread.Name, "the thread the call ran on");
        }
        using (var client = Client(new ScriptedIo().Answer(400, "wrong passcode")))
            Throws<AuthRefusedException>(() => client.CheckPasscodeAsync("a@b.c", "1").GetAwaiter().GetResult(),
                                         "wrong passcode", "a refusal through the Task form");
    }

    static void DisposingEndsTheClient() {
        var client = Client(null);
        using (client) client.ParseLoginResponse("{\"token\":\"tk-1\"}");
        Equal("", System.Runtime.InteropServices.Marshal.PtrToStringUTF8(Native.auth_get_token()), "token after Dispose");
        Throws<ObjectDisposedException>(() => client.ParseLoginResponse("{}"), null, "a call after Dispose");
    }

    // --- the HTTPS backend ---------------------------------------------------
    static string Localhost(string variable) {
        return Environment.GetEnvironmentVariable(variable).Replace("127.0.0.1", "localhost");
    }

    static void HttpsBackendChecks() {
        var cases = new[] {  // URL, result of the table's call, HTTP status, what the text says
            new { Url = Localhost("STANDIN_ACCOUNT"), Rc = 0, Status = 400L, Says = "wrong e-mail or password" },
            new { Url = Localhost("STANDIN_UNTRUSTED"), Rc = 1, Status = -1L, Says = "(RemoteCertificateChainErrors)" },
            new { Url = Localhost("STANDIN_EXPIRED"), Rc = 1, Status = -1L, Says = "(RemoteCertificateChainErrors)" },
            new { Url = Localhost("STANDIN_WRONG_HOST"), Rc = 1, Status = -1L, Says = "(RemoteCertificateNameMismatch)" },
            new { Url = Localhost("STANDIN_LEGACY_TLS"), Rc = 1, Status = -1L, Says = "TLS handshake failed" },
            // Mono 6.8 matches only host names: a certificate for 127.0.0.1 is refused.
            new { Url = Environment.GetEnvironmentVariable("STANDIN_ACCOUNT"), Rc = 1, Status = -1L,
                  Says = "(RemoteCertificateNameMismatch)" },
            new { Url = Environment.GetEnvironmentVariable("STANDIN_PLAIN"), Rc = 1, Status = -1L, Says = "only https URLs" },
            new { Url = "ftp://localhost/", Rc = 1, Status = -1L, Says = "only https URLs" },
        };
        var io = new HttpsIo();
        AuthIo table = io.Table;
        foreach (var c in cases) {
            IntPtr url = Marshal(c.Url + "/api/User/LogIn"), body = Marshal("{\"u\":\"x@example.com\",\"p\":\"p\"}");
            IntPtr type = Marshal("application/json");
            IntPtr bodyOut = IntPtr.Zero, errorOut = IntPtr.Zero;
            long status = -1;
            int rc = table.HttpPost(IntPtr.Zero, url, body, type, ref bodyOut, ref status, ref errorOut);
            foreach (IntPtr text in new[] { url, body, type }) System.Runtime.InteropServices.Marshal.FreeHGlobal(text);
            Equal(c.Rc, rc, "result for " + c.Url);
            Equal(c.Status, status, "status for " + c.Url);
            Contains(c.Says, ManagedIo.Text(rc == 0 ? bodyOut : errorOut), "text for " + c.Url);
            Equal(IntPtr.Zero, rc == 0 ? errorOut : bodyOut, "the other text for " + c.Url);
            table.FreeBuf(IntPtr.Zero, rc == 0 ? bodyOut : errorOut);
        }
        AllReleased(io);
    }

    // A GET's query reaches the service exactly as the library encoded it,
    // and a content type that would add a header line is refused unsent.
    static void HttpsBackendRequests() {
        var io = new HttpsIo();
        AuthIo table = io.Table;
        string target = "/api/AAA/SentPassCode?username=a%2Bb%40ex%C3%A4mple.com%2F%7E";
        IntPtr url = Marshal(Localhost("STANDIN_AAA") + target), bodyOut = IntPtr.Zero, errorOut = IntPtr.Zero;
        long status = -1;
        Equal(0, table.HttpGet(IntPtr.Zero, url, ref bodyOut, ref status, ref errorOut), "GET");
        table.FreeBuf(IntPtr.Zero, bodyOut);
        using (var control = new System.Net.WebClient())
            Contains("\"target\": \"" + target + "\"", control.DownloadString(
                Environment.GetEnvironmentVariable("STANDIN_CONTROL") + "/requests"), "recorded requests");
        IntPtr body = Marshal("{}"), type = Marshal("application/json\r\nX-Injected: 1");
        Equal(1, table.HttpPost(IntPtr.Zero, url, body, type, ref bodyOut, ref status, ref errorOut), "POST");
        Contains("control character", ManagedIo.Text(errorOut), "error");
        table.FreeBuf(IntPtr.Zero, errorOut);
        foreach (IntPtr text in new[] { url, body, type }) System.Runtime.InteropServices.Marshal.FreeHGlobal(text);
        AllReleased(io);
    }

    static IntPtr Marshal(string text) {
        byte[] bytes = Encoding.UTF8.GetBytes(text + "\0");
        IntPtr copy = System.Runtime.InteropServices.Marshal.AllocHGlobal(bytes.Length);
        System.Runtime.InteropServices.Marshal.Copy(bytes, 0, copy, bytes.Length);
        return copy;
    }

    static void HttpsBackendThroughTheLibrary() {
        var io = new HttpsIo();
        using (var client = Client(io))
            Throws<AuthTransportException>(() => client.Login("ada@example.com", "pw"),
                                           "certificate not accepted (RemoteCertificateNameMismatch)", "login");
        AllReleased(io);
    }
}
