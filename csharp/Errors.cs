// SPDX-License-Identifier: MIT
// What AuthClient's calls throw: AuthRefusedException when the service said
// no, and for every other failure the class of its kind, all under
// AuthException. A cancelled call throws OperationCanceledException instead,
// as .NET's own calls do.
using System;

namespace Auth {

// What went wrong, as the library tells it (auth_last_error_kind()).
public enum FailureKind {
    None = Codes.KIND_NONE,                // no failure: a success, or a refusal
    Argument = Codes.KIND_ARGUMENT,        // refused before anything was sent
    Network = Codes.KIND_NETWORK,          // no whole exchange took place
    Timeout = Codes.KIND_TIMEOUT,          // the request ran out of time
    Tls = Codes.KIND_TLS,                  // the TLS handshake failed, trust apart
    Certificate = Codes.KIND_CERTIFICATE,  // the service's certificate was not trusted
    Status = Codes.KIND_STATUS,            // an answer with a status the call does not expect
    Answer = Codes.KIND_ANSWER,            // an answer the library cannot use
    Transport = Codes.KIND_TRANSPORT,      // a transport of the application's own failed
    Cancelled = Codes.KIND_CANCELLED,      // auth_cancel() ended the call
    Internal = Codes.KIND_INTERNAL,        // the library could not go on
}

// A call that failed: Message is the library's text, Kind what happened,
// HttpStatus the status of the answer that came (null when none did), and
// IsRetryable whether the same call may succeed later (the header's rule).
// Code is the library's result: Codes.FAILURE, or Codes.REFUSED for a
// refusal.
public class AuthException : Exception {
    public int Code { get; }
    public FailureKind Kind { get; }
    public int? HttpStatus { get; }

    public AuthException(FailureKind kind, int? httpStatus, string message)
        : this(Codes.FAILURE, kind, httpStatus, message, "failed, with no message") {}

    protected AuthException(int code, FailureKind kind, int? httpStatus, string message, string fallback)
        : base(string.IsNullOrEmpty(message) ? fallback : message) {
        Code = code;
        Kind = kind;
        HttpStatus = httpStatus;
    }

    public bool IsRetryable {
        get {
            if (Kind == FailureKind.Network || Kind == FailureKind.Timeout) return true;
            int status = HttpStatus ?? 0;
            return Kind == FailureKind.Status && (status == 408 || status == 429 || (status >= 500 && status <= 599));
        }
    }

    // The exception of a failure's kind.
    internal static AuthException Of(FailureKind kind, int? httpStatus, string message) {
        switch (kind) {
            case FailureKind.Argument: return new AuthArgumentException(httpStatus, message);
            case FailureKind.Network: return new AuthNetworkException(httpStatus, message);
            case FailureKind.Timeout: return new AuthTimeoutException(httpStatus, message);
            case FailureKind.Tls: return new AuthTlsException(httpStatus, message);
            case FailureKind.Certificate: return new AuthCertificateException(httpStatus, message);
            case FailureKind.Status: return new AuthStatusException(httpStatus, message);
            case FailureKind.Answer: return new AuthAnswerException(httpStatus, message);
            case FailureKind.Transport: return new AuthTransportException(httpStatus, message);
            case FailureKind.Internal: return new AuthInternalException(httpStatus, message);
            default: return new AuthException(kind, httpStatus, message);  // a kind of a later library
        }
    }
}

// The service refused (a wrong password, an unknown account, a wrong
// passcode): Message is the service's answer, HttpStatus its status (400).
public class AuthRefusedException : AuthException {
    public AuthRefusedException(int? httpStatus, string answer)
        : base(Codes.REFUSED, FailureKind.None, httpStatus, answer, "refused by the service") {}
}

public class AuthArgumentException : AuthException {
    public AuthArgumentException(int? httpStatus, string message)
        : base(FailureKind.Argument, httpStatus, message) {}
}

public class AuthNetworkException : AuthException {
    public AuthNetworkException(int? httpStatus, string message)
        : base(FailureKind.Network, httpStatus, message) {}
}

public class AuthTimeoutException : AuthException {
    public AuthTimeoutException(int? httpStatus, string message)
        : base(FailureKind.Timeout, httpStatus, message) {}
}

public class AuthTlsException : AuthException {
    public AuthTlsException(int? httpStatus, string message)
        : base(FailureKind.Tls, httpStatus, message) {}
}

public class AuthCertificateException : AuthException {
    public AuthCertificateException(int? httpStatus, string message)
        : base(FailureKind.Certificate, httpStatus, message) {}
}

public class AuthStatusException : AuthException {
    public AuthStatusException(int? httpStatus, string message)
        : base(FailureKind.Status, httpStatus, message) {}
}

public class AuthAnswerException : AuthException {
    public AuthAnswerException(int? httpStatus, string message)
        : base(FailureKind.Answer, httpStatus, message) {}
}

public class AuthTransportException : AuthException {
    public AuthTransportException(int? httpStatus, string message)
        : base(FailureKind.Transport, httpStatus, message) {}
}

public class AuthInternalException : AuthException {
    public AuthInternalException(int? httpStatus, string message)
        : base(FailureKind.Internal, httpStatus, message) {}
}

}
