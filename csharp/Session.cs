// SPDX-License-Identifier: MIT
// What AuthClient's calls give.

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

    // The token is a credential, and the answer holds it: neither is shown,
    // nor any part of them.
    public override string ToString() {
        return "Session(user id: " + UserId + ", token of " + Token.Length + " characters)";
    }

    // A token as it may be shown: its first 4 characters and its length.
    public static string Masked(string token) {
        string length = "(" + token.Length + " characters)";
        return token.Length <= 8 ? length : token.Substring(0, 4) + "... " + length;
    }
}

// What PasswordValidate says of a new password.
public enum PasswordVerdict {
    Acceptable = Codes.PASSWORD_ACCEPTABLE,    // PASSWORD_MIN_LENGTH bytes or more, not letters only
    TooShort = Codes.PASSWORD_TOO_SHORT,       // shorter
    LettersOnly = Codes.PASSWORD_LETTERS_ONLY, // letters only
}

}
