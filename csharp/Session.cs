// SPDX-License-Identifier: MIT
// What AuthClient's calls give and throw.
using System;

namespace Auth {

// What a login gives: the session token, the user id, and the service's
// answer as it came (Token and UserId are "" when it lacked them).
public sealed class Session {
    public string Token { get; }
    public string UserId { get; }
    public string Answer { get; }

    public Session(string token, string userId, string answer) {
        Token = token;
        UserId = userId;
        Answer = answer;
    }

    // The token is a credential, and the answer holds it: neither is shown.
    public override string ToString() {
        return "Session(token: " + Masked(Token) + ", user id: " + UserId + ")";
    }

    // A token as it may be shown: its first 4 characters and its length.
    public static string Masked(string token) {
        string length = "(" + token.Length + " characters)";
        return token.Length <= 8 ? length : token.Substring(0, 4) + "... " + length;
    }
}

// A call that failed: Code is the library's (Codes.FAILURE, or
// Codes.REFUSED for AuthRefusedException), Message its text.
public class AuthException : Exception {
    public int Code { get; }

    public AuthException(int code, string message)
        : base(message.Length > 0 ? message : "failed, with no message") {
        Code = code;
    }

    protected AuthException(int code, string message, string fallback)
        : base(message.Length > 0 ? message : fallback) {
        Code = code;
    }
}

// The service refused (a wrong password, an unknown account, a wrong
// passcode): Message is the service's answer.
public class AuthRefusedException : AuthException {
    public AuthRefusedException(string answer)
        : base(Codes.REFUSED, answer, "refused by the service") {}
}

// What PasswordValidate says of a new password.
public enum PasswordVerdict {
    Acceptable = Codes.PASSWORD_ACCEPTABLE,    // 6 bytes or more, not letters only
    TooShort = Codes.PASSWORD_TOO_SHORT,       // empty or under 6 bytes
    LettersOnly = Codes.PASSWORD_LETTERS_ONLY, // letters only
}

}
