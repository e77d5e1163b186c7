// SPDX-License-Identifier: MIT
// An IO backend doing HTTPS in C#: HTTP/1.1 over an SslStream, TLS 1.2, the
// server's certificate and name checked by Mono's TLS (its own certificate
// store, which cert-sync fills from the system's CA bundle). Only https URLs
// are requested, redirects are not followed (the library sees their status),
// no proxy is used, each request gets Codes.TIMEOUT_SECONDS in all and ends
// when the call's token is cancelled, and at most the first
// Codes.RESULT_SIZE - 1 bytes of an answer are kept (what the library keeps),
// the rest read and dropped.
//
// Not Mono's HttpWebRequest (nor HttpClient on it): it sets TLS versions only process-wide, and its Uri rewrites escapes.
//
// Mono 6.8 matches a certificate against a host name only: for a URL whose
// host is an IP address it reports a name mismatch even when the certificate
// lists that address, so such a request fails here rather than be let through
// unchecked.
using System;
using System.Globalization;
using System.Linq;
using System.IO;
using System.Net.Security;
using System.Net.Sockets;
using System.Security.Authentication;
using System.Security.Cryptography.X509Certificates;
using System.Text;
using System.Threading;

namespace Auth {

public sealed class HttpsIo : ManagedIo {
    public static readonly TimeSpan Timeout = TimeSpan.FromSeconds(Codes.TIMEOUT_SECONDS);
    public const int KeptBytes = Codes.RESULT_SIZE - 1;
    const int LongestHeaderLine = 16384;

    protected override Reply Exchange(string method, string url, string body, string contentType) {
        Uri target;
        if (!Uri.TryCreate(url, UriKind.Absolute, out target) || target.Scheme != "https")
            throw new TransportException("only https URLs are requested: " + url);
        // A CR or LF would add a header line.
        if (contentType != null && contentType.Any(c => c < ' '))
            throw new TransportException("content type holds a control character");
        DateTime deadline = DateTime.UtcNow + Timeout;
        using (var tcp = new TcpClient())
        using (Cancellation.Register(tcp.Close)) {
            Connect(tcp, target, deadline, Cancellation);
            SslPolicyErrors refused = SslPolicyErrors.None;
            using (var tls = new SslStream(tcp.GetStream(), false, (sender, certificate, chain, errors) => {
                refused = errors;
                return errors == SslPolicyErrors.None;
            })) {
                Limit(tcp, deadline);
                try {
                    tls.AuthenticateAsClient(target.DnsSafeHost, null, SslProtocols.Tls12, false);
                } catch (AuthenticationException error) {
                    throw new TransportException(refused != SslPolicyErrors.None
                        ? "certificate not accepted (" + refused + ")"
                        : "TLS handshake failed: " + Innermost(error).Message);
                }
                Send(tls, method, url, target, body, contentType);
                var reader = new AnswerReader(tls, () => Limit(tcp, deadline));
                return reader.Read(method);
            }
        }
    }

    static void Connect(TcpClient tcp, Uri target, DateTime deadline, CancellationToken cancel) {
        bool connected;
        try {
            connected = tcp.ConnectAsync(target.DnsSafeHost, target.Port).Wait(Remaining(deadline), cancel);
        } catch (AggregateException error) {
            throw new TransportException("cannot connect to " + target.Authority + ": " +
                                         Innermost(error).Message);
        }
        if (!connected) throw new TransportException("timed out connecting to " + target.Authority);
    }

    static void Send(Stream tls, string method, string url, Uri target, string body,
                     string contentType) {
        byte[] content = body == null ? null : Encoding.UTF8.GetBytes(body);
        var head = new StringBuilder();
        head.Append(method).Append(' ').Append(RequestTarget(url)).Append(" HTTP/1.1\r\n");
        head.Append("Host: ").Append(target.Authority).Append("\r\n");
        head.Append("Accept-Encoding: identity\r\nConnection: close\r\n");
        if (content != null) {
            if (contentType != null) head.Append("Content-Type: ").Append(contentType).Append("\r\n");
            head.Append("Content-Length: ").Append(content.Length).Append("\r\n");
        }
        head.Append("\r\n");
        byte[] bytes = Encoding.UTF8.GetBytes(head.ToString());
        try {
            tls.Write(bytes, 0, bytes.Length);
            if (content != null) tls.Write(content, 0, content.Length);
            tls.Flush();
        } finally {
            if (content != null) Array.Clear(content, 0, content.Length);  // the password
        }
    }

    // The path and query exactly as the library wrote them: Uri would
    // rewrite some of their percent escapes.
    static string RequestTarget(string url) {
        int path = url.IndexOf('/', "https://".Length);
        return path < 0 ? "/" : url.Substring(path);
    }

    static int Remaining(DateTime deadline) {
        double left = (deadline - DateTime.UtcNow).TotalMilliseconds;
        if (left <= 0) throw new TransportException("timed out after " + Timeout.TotalSeconds + " seconds");
        return (int)Math.Ceiling(left);
    }

    static void Limit(TcpClient tcp, DateTime deadline) {
        int left = Remaining(deadline);
        tcp.ReceiveTimeout = left;
        tcp.SendTimeout = left;
    }

    static Exception Innermost(Exception error) {
        while (error.InnerException != null) error = error.InnerException;
        return error;
    }

    // Reads one HTTP/1.1 answer: the status line, the headers, and the body
    // as its length, its chunks or the end of the connection delimit it.
    sealed class AnswerReader {
        readonly Stream input;
        readonly Action beforeRead;
        readonly byte[] buffer = new byte[16384];
        int start, end;

        public AnswerReader(Stream input, Action beforeRead) {
            this.input = input;
            this.beforeRead = beforeRead;
        }

        // Wipes what it read (answers carry tokens) before it lets go.
        public Reply Read(string method) {
            var kept = new MemoryStream();
            try {
                return Answer(method, kept);
            } finally {
                Array.Clear(kept.GetBuffer(), 0, kept.GetBuffer().Length);
                Array.Clear(buffer, 0, buffer.Length);
            }
        }

        Reply Answer(string method, MemoryStream kept) {
            while (true) {
                string statusLine = Line();
                string[] parts = statusLine.Split(' ');
                int status;
                if (parts.Length < 2 || !parts[0].StartsWith("HTTP/1.") ||
                    !int.TryParse(parts[1], NumberStyles.None, CultureInfo.InvariantCulture, out status))
                    throw new TransportException("not an HTTP answer: " + statusLine);
                long length = -1;
                bool chunked = false;
                for (string line = Line(); line.Length > 0; line = Line()) {
                    int colon = line.IndexOf(':');
                    if (colon < 0) continue;
                    string name = line.Substring(0, colon).Trim().ToLowerInvariant();
                    string value = line.Substring(colon + 1).Trim();
                    if (name == "content-length") length = long.Parse(value, CultureInfo.InvariantCulture);
                    if (name == "transfer-encoding") chunked = value.ToLowerInvariant().Contains("chunked");
                }
                if (status >= 100 && status < 200) continue;  // an interim answer: the real one follows
                if (method == "HEAD" || status == 204 || status == 304) {
                    // no body
                } else if (chunked) {
                    for (long size; (size = ChunkSize(Line())) > 0; Line()) Copy(kept, size);
                    while (Line().Length > 0) {}  // trailer fields
                } else {
                    Copy(kept, length);  // -1: up to the end of the connection
                }
                return new Reply(status, kept.ToArray(), true);
            }
        }

        static long ChunkSize(string line) {
            int extension = line.IndexOf(';');
            string digits = (extension < 0 ? line : line.Substring(0, extension)).Trim();
            long size;
            if (!long.TryParse(digits, NumberStyles.AllowHexSpecifier, CultureInfo.InvariantCulture, out size) || size < 0)
                throw new TransportException("bad chunk size: " + line);
            return size;
        }

        // Moves `count` bytes (or all up to the end when negative) into
        // `kept`, keeping at most KeptBytes of them.
        void Copy(MemoryStream kept, long count) {
            while (count != 0) {
                if (start == end && !Fill()) {
                    if (count > 0) throw new TransportException("connection closed inside the answer");
                    return;
                }
                int take = end - start;
                if (count > 0 && count < take) take = (int)count;
                int keep = (int)Math.Min(take, KeptBytes - kept.Length);
                if (keep > 0) kept.Write(buffer, start, keep);
                start += take;
                if (count > 0) count -= take;
            }
        }

        string Line() {
            var line = new MemoryStream();
            while (true) {
                if (start == end && !Fill()) throw new TransportException("connection closed inside the answer");
                byte next = buffer[start++];
                if (next == '\n') break;
                if (line.Length >= LongestHeaderLine) throw new TransportException("header line too long");
                line.WriteByte(next);
            }
            string text = Encoding.UTF8.GetString(line.ToArray());
            return text.EndsWith("\r") ? text.Substring(0, text.Length - 1) : text;
        }

        bool Fill() {
            beforeRead();
            try {
                end = input.Read(buffer, 0, buffer.Length);
            } catch (IOException error) {
                throw new TransportException("reading the answer failed: " + Innermost(error).Message);
            }
            start = 0;
            return end > 0;
        }
    }
}

}
