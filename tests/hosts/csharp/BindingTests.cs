// SPDX-License-Identifier: MIT
// The C# binding inside the sandbox: its declarations against the header,
// the in-process backend (delegates, ownership of the texts, their release),
// UTF-8 both ways, the garbage collector running between calls while a C#
// table is installed, and the HTTPS backend against the stand-in service.
//
//   mono binding-tests.exe HEADER   (inside tests/fixtures/sandbox.sh, with
//                                    the test CA in Mono's certificate store)
using System;
using System.Collections.Generic;
using System.Linq;
using System.Reflection;
using System.Text;
using System.Text.RegularExpressions;
using Auth;

static class BindingTests {
    static readonly AuthClient client = new AuthClient();
    static string header;

    static int Main(string[] args) {
        header = System.IO.File.ReadAllText(args[0]);
        var cases = new List<KeyValuePair<string, Action>> {
            Case("every function of the header is declared with its types", DeclarationsMatchTheHeader),
            Case("the codes are the header's", CodesMatchTheHeader),
            Case("a login answer reaches the getters", LoginAnswerReachesTheGetters),
            Case("answers and failures of the backend", BackendOutcomes),
            Case("recovery requests go out encoded", RecoveryRequests),
            Case("UTF-8 in and out", Utf8InAndOut),
            Case("installed tables survive the garbage collector", TablesSurviveCollections),
            Case("the HTTPS backend checks what it reaches", HttpsBackendChecks),
            Case("the HTTPS backend sends what the library wrote", HttpsBackendRequests),
            Case("the HTTPS backend through the library", HttpsBackendThroughTheLibrary),
            Case("null brings the built-in backend back", NullBringsTheBuiltInBackendBack),
        };
        int failed = 0;
        foreach (var test in cases) {
            try {
                test.Value();
                Console.WriteLine("PASS " + test.Key);
            } catch (Exception error) {
                failed++;
                Console.WriteLine("FAIL " + test.Key + ": " + error);
            } finally {
                client.InstallIo(null);
                client.Cleanup();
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

    static ScriptedIo Scripted() {
        var io = new ScriptedIo();
        client.InstallIo(io);
        return io;
    }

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
        Equal(19, declared.Count, "functions in the header");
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

    // --- the in-process backend -----------------------------------------------
    static void LoginAnswerReachesTheGetters() {
        var io = Scripted().Answer(200, "{\"token\":\"tk-" + new string('7', 40) + "\",\"userId\":\"u-42\"}");
        Equal(Codes.OK, client.Login("ada@example.com", "pw\"1"), "login");
        Equal("tk-" + new string('7', 40), client.Token, "token");
        Equal("u-42", client.UserId, "user id");
        Equal("", client.LastError, "last error");
        var request = io.Requests.Single();
        Equal("POST", request.Method, "method");
        Contains("/api/User/LogIn", request.Url, "URL");
        Equal("{\"u\":\"ada@example.com\",\"p\":\"pw\\\"1\"}", request.Body, "body");
        Equal("application/json", request.ContentType, "content type");
        AllReleased(io);
    }

    static void BackendOutcomes() {
        var cases = new[] {  // what the backend does, result, last error, auth_result()
            new { Script = (Action<ScriptedIo>)(io => io.Answer(400, "wrong e-mail or password")),
                  Code = Codes.REFUSED, Error = "wrong e-mail or password", Result = "" },
            new { Script = (Action<ScriptedIo>)(io => io.Answer(500, "down")),
                  Code = Codes.FAILURE, Error = "LogIn: unexpected HTTP 500", Result = "down" },
            new { Script = (Action<ScriptedIo>)(io => io.Answer(200, (string)null)),
                  Code = Codes.OK, Error = "", Result = "" },
            new { Script = (Action<ScriptedIo>)(io => io.Fail(new TransportException("link down"))),
                  Code = Codes.FAILURE, Error = "link down", Result = "" },
            // Any exception stops at the table's edge; one without a message is named.
            new { Script = (Action<ScriptedIo>)(io => io.Fail(new InvalidOperationException(""))),
                  Code = Codes.FAILURE, Error = "InvalidOperationException", Result = "" },
            new { Script = (Action<ScriptedIo>)(io => io.Fail(new ArgumentException("ünïcode fault"))),
                  Code = Codes.FAILURE, Error = "ünïcode fault", Result = "" },
        };
        foreach (var c in cases) {
            var io = Scripted();
            c.Script(io);
            Equal(c.Code, client.Login("ada@example.com", "pw"), "result for " + c.Error);
            Equal(c.Error, client.LastError, "last error");
            Equal(c.Result, client.Result, "result text");
            AllReleased(io);
        }
    }

    static void RecoveryRequests() {
        var io = Scripted().Answer(200, "").Answer(400, "").Answer(200, "").Answer(200, "");
        string email = "a+b@example.com";
        Equal(Codes.OK, client.FindUser(email), "find user");
        Equal(Codes.REFUSED, client.FindUser("nobody@example.com"), "find nobody");
        Equal(Codes.OK, client.SendPasscode(email), "send passcode");
        Equal(Codes.OK, client.CheckPasscode(email, "12 34"), "check passcode");
        Equal(Codes.FAILURE, client.UpdatePassword(email, "battery-9", "1234"), "update without answer");
        Equal("no scripted answer", client.LastError, "last error");
        var urls = io.Requests.Select(r => r.Method + " " + r.Url.Substring(r.Url.IndexOf("/api/"))).ToArray();
        Equal(string.Join("\n", new[] {
            "POST /api/AAA/FindUser", "POST /api/AAA/FindUser",
            "GET /api/AAA/SentPassCode?username=a%2Bb%40example.com",
            "GET /api/AAA/CheckPassCode?username=a%2Bb%40example.com&passcode=12%2034",
            "POST /api/AAA/UpdatePassword" }), string.Join("\n", urls), "requests");
        AllReleased(io);
    }

    static void Utf8InAndOut() {
        string email = "zoë@exämple.com", password = "pässwörd-€-7", token = "tök€n-日本-" + new string('x', 9);
        var io = Scripted().Answer(200, "{\"token\":\"" + token + "\",\"userId\":\"üser-1\"}");
        Equal(Codes.OK, client.Login(email, password), "login");
        Equal(token, client.Token, "token");
        Equal("üser-1", client.UserId, "user id");
        Equal("{\"u\":\"" + email + "\",\"p\":\"" + password + "\"}", io.Requests.Single().Body, "body");
        Contains("username=zo%C3%AB%40ex%C3%A4mple.com", SendPasscodeUrl(email), "query");
        // The local checks count bytes: three two-byte letters make six "other" bytes.
        Equal(2, client.PasswordStrength("äöü"), "strength of six UTF-8 bytes");
        Equal(Codes.EMAIL_PLAUSIBLE, client.CheckEmail(email), "e-mail check");
        client.SetError("fehlgeschlagen: ü€");
        Equal("fehlgeschlagen: ü€", client.LastError, "error set");
        AllReleased(io);
    }

    static string SendPasscodeUrl(string email) {
        var io = Scripted().Answer(200, "");
        client.SendPasscode(email);
        return io.Requests.Single().Url;
    }

    // No reference to the backend stays on the caller's side: only the
    // wrapper keeps it, and the collector runs before every call.
    static void InstallFresh(int round) {
        client.InstallIo(new ScriptedIo().Answer(200, "{\"token\":\"tk-" + round + "\"}"));
    }

    static void Collect() {
        GC.Collect();
        GC.WaitForPendingFinalizers();
        GC.Collect();
    }

    static void TablesSurviveCollections() {
        for (int round = 0; round < 100; round++) {
            InstallFresh(round);  // the previous table becomes garbage here
            Collect();
            Equal(Codes.OK, client.Login("ada@example.com", "pw"), "login in round " + round);
            Collect();
            Equal("tk-" + round, client.Token, "token in round " + round);
            AllReleased(client.InstalledIo);
        }
        client.InstallIo(new HttpsIo());
        for (int round = 0; round < 20; round++) {
            Collect();
            Equal(Codes.FAILURE, client.FindUser("ada@example.com"), "find user in round " + round);
            Contains("certificate not accepted", client.LastError, "error in round " + round);
        }
        AllReleased(client.InstalledIo);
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
        client.InstallIo(io);
        Equal(Codes.FAILURE, client.Login("ada@example.com", "pw"), "login");
        Equal("certificate not accepted (RemoteCertificateNameMismatch)", client.LastError, "last error");
        AllReleased(io);
    }

    static void NullBringsTheBuiltInBackendBack() {
        client.InstallIo(Scripted());
        client.InstallIo(null);
        Equal(Codes.REFUSED, client.Login("nobody-csharp@example.com", "pw"), "login");
        Equal("wrong e-mail or password", client.LastError, "last error");
    }
}
