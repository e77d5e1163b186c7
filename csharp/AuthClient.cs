// SPDX-License-Identifier: MIT
// The library's calls with results returned and errors thrown, from any
// thread, with a Task form, each cancellable.
//
//   using (var client = new Auth.AuthClient()) {         // or new AuthClient(new Auth.HttpsIo())
//       try {
//           Auth.Session session = client.Login("ada@example.com", password);
//           Use(session.Token, session.UserId);
//       } catch (Auth.AuthRefusedException refusal) {   // the service said no
//           Show(refusal.Message);
//       } catch (Auth.AuthException error) {            // no answer: the library's text
//           Show(error.Message, error.Kind, error.HttpStatus, error.IsRetryable);
//       }
//   }
//   Auth.Session later = await client.LoginAsync("ada@example.com", password, cancel.Token);
//
// Making a client loads the library: from the path given as `library`, or
// the file that AUTH_CLIENT_LIBRARY names, or libauth-client.so.1 through the
// loader's search path; DllNotFoundException when it cannot.
//
// Login, Register and ParseLoginResponse return a Session; FindUser,
// SendPasscode, CheckPasscode and UpdatePassword the service's answer text.
// A refusal throws AuthRefusedException, any other failure the AuthException
// of its kind (Errors.cs). Every call that talks to the service takes a
// CancellationToken: cancelling it ends the call at once through
// auth_cancel() and throws OperationCanceledException (a canceled Task, so
// TaskCanceledException, from the ...Async forms); a token cancelled before
// the call starts sends nothing.
//
// The library's state is process-wide and its calls must not overlap (the
// header's Threads paragraph): every call of every client in the process,
// with the reads of its results, runs under one lock (AuthClient.Gate), so
// threads may share a client. Each ...Async call runs, in order, on one
// worker thread of the binding's own, never on the caller's. The local
// checks (PasswordStrength, PasswordValidate, CheckEmail) read only their
// argument and take no lock. Auth.Native is the library's own interface,
// with its codes.
using System;
using System.Collections.Concurrent;
using System.Runtime.InteropServices;
using System.Threading;
using System.Threading.Tasks;

namespace Auth {

public sealed class AuthClient : IDisposable {
    // Held around every call of the library and the reads of its buffers,
    // by whoever calls it in this process.
    public static readonly object Gate = new object();

    // The installed transport and the unmanaged copy of its table, whose
    // address the library keeps: both stay until another table replaces
    // them, whatever becomes of the client that installed them. null: the
    // built-in transport, which the library starts with.
    static ManagedIo installedIo;
    static IntPtr installedTable = IntPtr.Zero;

    readonly ManagedIo transport;
    bool disposed;

    // A client whose requests go through `transport` (null: the library's
    // built-in one), of the library at `library` (see above).
    public AuthClient(ManagedIo transport = null, string library = null) {
        Native.Load(library);
        this.transport = transport;
    }

    public ManagedIo Transport { get { return transport; } }

    // Wipes the library's session buffers (the token among them); the
    // client takes no more calls.
    public void Dispose() {
        lock (Gate) {
            disposed = true;
            Native.auth_cleanup();
        }
    }

    public Session Login(string email, string password, CancellationToken cancel = default(CancellationToken)) {
        Check(email, password);
        return Guarded(cancel, () => Native.auth_login(email, password), ReadSession);
    }

    public Session Register(string email, string password, CancellationToken cancel = default(CancellationToken)) {
        Check(email, password);
        return Guarded(cancel, () => Native.auth_register(email, password), ReadSession);
    }

    // Reads a login answer the application fetched itself; nothing is sent.
    public Session ParseLoginResponse(string json) {
        Check(json);
        return Guarded(CancellationToken.None, () => Native.auth_parse_login_response(json), ReadSession);
    }

    public string FindUser(string email, CancellationToken cancel = default(CancellationToken)) {
        Check(email);
        return Guarded(cancel, () => Native.auth_find_user(email), ReadAnswer);
    }

    public string SendPasscode(string email, CancellationToken cancel = default(CancellationToken)) {
        Check(email);
        return Guarded(cancel, () => Native.auth_send_passcode(email), ReadAnswer);
    }

    public string CheckPasscode(string email, string passcode,
                                CancellationToken cancel = default(CancellationToken)) {
        Check(email, passcode);
        return Guarded(cancel, () => Native.auth_check_passcode(email, passcode), ReadAnswer);
    }

    public string UpdatePassword(string email, string newPassword, string passcode,
                                 CancellationToken cancel = default(CancellationToken)) {
        Check(email, newPassword, passcode);
        return Guarded(cancel, () => Native.auth_update_password(email, newPassword, passcode), ReadAnswer);
    }

    public Task<Session> LoginAsync(string email, string password,
                                    CancellationToken cancel = default(CancellationToken)) {
        return Worker.Run(() => Login(email, password, cancel), cancel);
    }

    public Task<Session> RegisterAsync(string email, string password,
                                       CancellationToken cancel = default(CancellationToken)) {
        return Worker.Run(() => Register(email, password, cancel), cancel);
    }

    public Task<Session> ParseLoginResponseAsync(string json) {
        return Worker.Run(() => ParseLoginResponse(json), CancellationToken.None);
    }

    public Task<string> FindUserAsync(string email, CancellationToken cancel = default(CancellationToken)) {
        return Worker.Run(() => FindUser(email, cancel), cancel);
    }

    public Task<string> SendPasscodeAsync(string email, CancellationToken cancel = default(CancellationToken)) {
        return Worker.Run(() => SendPasscode(email, cancel), cancel);
    }

    public Task<string> CheckPasscodeAsync(string email, string passcode,
                                           CancellationToken cancel = default(CancellationToken)) {
        return Worker.Run(() => CheckPasscode(email, passcode, cancel), cancel);
    }

    public Task<string> UpdatePasswordAsync(string email, string newPassword, string passcode,
                                            CancellationToken cancel = default(CancellationToken)) {
        return Worker.Run(() => UpdatePassword(email, newPassword, passcode, cancel), cancel);
    }

    public int PasswordStrength(string password) {
        Check(password);
        return Native.auth_password_strength(password);
    }

    public PasswordVerdict PasswordValidate(string password) {
        Check(password);
        return (PasswordVerdict)Native.auth_password_validate(password);
    }

    public bool CheckEmail(string email) {
        Check(email);
        return Native.auth_check_email(email) == Codes.EMAIL_PLAUSIBLE;
    }

    // Runs one call and reads what it left in one step under the lock, with
    // this client's transport installed.
    T Guarded<T>(CancellationToken cancel, Func<int> call, Func<T> outcome) {
        int code;
        string message;
        FailureKind kind;
        int? status;
        Cancellable.Enter(cancel);
        try {
            if (disposed) throw new ObjectDisposedException(nameof(AuthClient));
            Install(transport);
            code = Cancellable.Run(call, cancel, transport);
            if (code == Codes.OK) return outcome();
            // A refused login leaves the answer in the last error, a refused
            // FindUser or CheckPasscode in the result.
            message = Copy(Native.auth_last_error());
            if (message.Length == 0 && code == Codes.REFUSED) message = Copy(Native.auth_result());
            kind = (FailureKind)Native.auth_last_error_kind();
            long answered = Native.auth_last_http_status();
            status = answered < 0 ? (int?)null : (int)answered;
        } finally {
            Monitor.Exit(Gate);
        }
        if (code == Codes.REFUSED) throw new AuthRefusedException(status, message);
        if (kind == FailureKind.Cancelled || cancel.IsCancellationRequested)
            throw new OperationCanceledException(message, cancel);
        throw AuthException.Of(kind, status, message);
    }

    static Session ReadSession() {
        return new Session(Copy(Native.auth_get_token()), Copy(Native.auth_get_user_id()),
                           Copy(Native.auth_result()));
    }

    static string ReadAnswer() { return Copy(Native.auth_result()); }

    // Installs a C# transport (or null: the built-in one) unless it already is.
    static void Install(ManagedIo io) {
        if (io == installedIo) return;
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

    // The library reads a text up to its first NUL: one inside would cut it
    // (a password would silently become another).
    static void Check(params string[] texts) {
        foreach (string text in texts)
            if (text != null && text.IndexOf('\0') >= 0)
                throw new ArgumentException("a text given to AuthClient holds a NUL character");
    }

    // Copies of the library's buffers, made at once; nothing is freed.
    static string Copy(IntPtr text) { return Marshal.PtrToStringUTF8(text) ?? ""; }

    // Ends the library's call when a token is cancelled. auth_cancel() ends
    // only a call that has begun: a cancel that comes as the call is about
    // to begin asks again until the library has it or the call is over.
    static class Cancellable {
        static Thread caller;  // the thread inside the library's call, while there is one

        // Takes Gate; a call cancelled while another holds it ends within
        // a few milliseconds, unsent.
        public static void Enter(CancellationToken cancel) {
            if (!cancel.CanBeCanceled) {
                Monitor.Enter(Gate);
                return;
            }
            while (!Monitor.TryEnter(Gate, 5)) cancel.ThrowIfCancellationRequested();
        }

        public static int Run(Func<int> call, CancellationToken cancel, ManagedIo transport) {
            cancel.ThrowIfCancellationRequested();  // nothing sent
            if (!cancel.CanBeCanceled) return call();
            Volatile.Write(ref caller, Thread.CurrentThread);
            CancellationTokenRegistration registration = cancel.Register(Interrupt);
            if (transport != null) transport.cancellation = cancel;
            try {
                cancel.ThrowIfCancellationRequested();  // as it was registered
                return call();
            } finally {
                if (transport != null) transport.cancellation = CancellationToken.None;
                Volatile.Write(ref caller, null);
                registration.Dispose();  // waits for an Interrupt under way, which now stops
            }
        }

        static void Interrupt() {
            var spin = new SpinWait();
            while (Native.auth_cancel() == 0) {
                Thread inside = Volatile.Read(ref caller);
                // The calling thread itself cancelled outside the call: it
                // checks the token before it calls.
                if (inside == null || inside == Thread.CurrentThread) return;
                spin.SpinOnce();
            }
        }
    }

    // The binding's worker thread: the ...Async calls run there, in order.
    // Their tasks complete off it, so no caller's continuation holds it up.
    // A call cancelled while it waits for its turn ends at once, unsent.
    static class Worker {
        static readonly BlockingCollection<Action> queue = new BlockingCollection<Action>();
        static readonly Lazy<Thread> thread = new Lazy<Thread>(() => {
            var started = new Thread(() => { foreach (Action work in queue.GetConsumingEnumerable()) work(); });
            started.IsBackground = true;  // a pending call does not keep the process alive
            started.Name = "auth-client";
            started.Start();
            return started;
        });

        const int Waiting = 0, Started = 1, Dropped = 2;

        public static Task<T> Run<T>(Func<T> call, CancellationToken cancel) {
            var done = new TaskCompletionSource<T>(TaskCreationOptions.RunContinuationsAsynchronously);
            if (cancel.IsCancellationRequested) {
                done.TrySetCanceled(cancel);
                return done.Task;
            }
            int state = Waiting;
            CancellationTokenRegistration waiting = cancel.Register(() => {
                if (Interlocked.CompareExchange(ref state, Dropped, Waiting) == Waiting) done.TrySetCanceled(cancel);
            });
            queue.Add(() => {
                if (Interlocked.CompareExchange(ref state, Started, Waiting) != Waiting) return;
                waiting.Dispose();
                try {
                    done.SetResult(call());
                } catch (OperationCanceledException) {
                    done.TrySetCanceled(cancel);
                } catch (Exception error) {
                    done.SetException(error);
                }
            });
            GC.KeepAlive(thread.Value);  // started at the first call
            return done.Task;
        }
    }
}

}
