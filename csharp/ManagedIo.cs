// SPDX-License-Identifier: MIT
// The auth_io table, and the base of IO backends written in C#.
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;

namespace Auth {

[UnmanagedFunctionPointer(CallingConvention.Cdecl)]
public delegate int HttpGet(IntPtr ctx, IntPtr url, ref IntPtr bodyOut, ref long statusOut,
                            ref IntPtr errorOut);

[UnmanagedFunctionPointer(CallingConvention.Cdecl)]
public delegate int HttpPost(IntPtr ctx, IntPtr url, IntPtr body, IntPtr contentType,
                             ref IntPtr bodyOut, ref long statusOut, ref IntPtr errorOut);

[UnmanagedFunctionPointer(CallingConvention.Cdecl)]
public delegate void FreeBuf(IntPtr ctx, IntPtr text);

// The auth_io table: its four members in the header's order.
[StructLayout(LayoutKind.Sequential)]
public struct AuthIo {
    public IntPtr Ctx;
    public HttpGet HttpGet;
    public HttpPost HttpPost;
    public FreeBuf FreeBuf;
}

// No HTTP exchange took place; the message goes to auth_last_error().
public class TransportException : Exception {
    public TransportException(string message) : base(message) {}
}

// What one exchange gave: the HTTP status and the answer's bytes (null: no
// body). A body the binding encoded from a text, or read itself, is wiped
// once the library has its copy; one the transport gave stays the
// transport's.
public sealed class Reply {
    public readonly long Status;
    public readonly byte[] Body;
    internal readonly bool OwnBody;

    public Reply(long status, byte[] body) : this(status, body, false) {}
    public Reply(long status, string body)
        : this(status, body == null ? null : Encoding.UTF8.GetBytes(body), true) {}

    internal Reply(long status, byte[] body, bool ownBody) {
        Status = status;
        Body = body;
        OwnBody = ownBody;
    }
}

// An IO backend in C#: subclasses do the exchange, this class is the table's
// side of it. Its delegates are fields, so they live as long as the object;
// AuthClient keeps the installed object until another table replaces it.
// Texts handed to the library come from Marshal.AllocHGlobal and go back
// through free_buf, which wipes and releases only what this backend handed
// out.
public abstract class ManagedIo {
    readonly HttpGet get;
    readonly HttpPost post;
    readonly FreeBuf free;
    readonly Dictionary<IntPtr, int> outstanding = new Dictionary<IntPtr, int>();  // with their lengths
    internal CancellationToken cancellation;

    // Addresses free_buf was given that this backend never handed out.
    public int ForeignFrees { get; private set; }
    // Texts handed out and not yet released.
    public int Outstanding { get { return outstanding.Count; } }

    protected ManagedIo() {
        get = Get;
        post = Post;
        free = Free;
    }

    // The token of the call in progress: an exchange that waits may end
    // early when it is cancelled (the library reports the cancel when the
    // exchange returns).
    protected CancellationToken Cancellation { get { return cancellation; } }

    public AuthIo Table {
        get { return new AuthIo { Ctx = IntPtr.Zero, HttpGet = get, HttpPost = post, FreeBuf = free }; }
    }

    // One exchange. Throws TransportException (or anything else) when no
    // exchange took place; never sees an exception escape into the library.
    protected abstract Reply Exchange(string method, string url, string body, string contentType);

    public static string Text(IntPtr text) {
        return text == IntPtr.Zero ? null : Marshal.PtrToStringUTF8(text);
    }

    int Get(IntPtr ctx, IntPtr url, ref IntPtr bodyOut, ref long statusOut, ref IntPtr errorOut) {
        return Answer("GET", url, IntPtr.Zero, IntPtr.Zero, ref bodyOut, ref statusOut, ref errorOut);
    }

    int Post(IntPtr ctx, IntPtr url, IntPtr body, IntPtr contentType, ref IntPtr bodyOut,
             ref long statusOut, ref IntPtr errorOut) {
        return Answer("POST", url, body, contentType, ref bodyOut, ref statusOut, ref errorOut);
    }

    int Answer(string method, IntPtr url, IntPtr body, IntPtr contentType, ref IntPtr bodyOut,
               ref long statusOut, ref IntPtr errorOut) {
        try {
            Reply reply = Exchange(method, Text(url), Text(body), Text(contentType));
            statusOut = reply.Status;
            bodyOut = HandOut(reply.Body);
            if (reply.OwnBody && reply.Body != null) Array.Clear(reply.Body, 0, reply.Body.Length);
            return 0;
        } catch (Exception error) {  // nothing may unwind into the library
            string message = error.Message;
            errorOut = HandOut(Encoding.UTF8.GetBytes(message.Length > 0 ? message : error.GetType().Name));
            return 1;
        }
    }

    void Free(IntPtr ctx, IntPtr text) {
        int length;
        if (outstanding.TryGetValue(text, out length)) {
            outstanding.Remove(text);
            Marshal.Copy(new byte[length], 0, text, length);
            Marshal.FreeHGlobal(text);
        } else {
            ForeignFrees++;  // never free what is not ours
        }
    }

    // A NUL-terminated copy of `data` for the library, released by Free.
    IntPtr HandOut(byte[] data) {
        if (data == null) return IntPtr.Zero;
        IntPtr text = Marshal.AllocHGlobal(data.Length + 1);
        Marshal.Copy(data, 0, text, data.Length);
        Marshal.WriteByte(text, data.Length, 0);
        outstanding.Add(text, data.Length);
        return text;
    }
}

}
