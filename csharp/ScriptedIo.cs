// SPDX-License-Identifier: MIT
// An IO backend that answers in-process from a script and records every
// request, for tests of a host without a network.
using System;
using System.Collections.Generic;

namespace Auth {

public sealed class ScriptedIo : ManagedIo {
    public sealed class Request {
        public string Method, Url, Body, ContentType;
    }

    // Answers in order: a Reply, or an Exception to throw (no exchange).
    readonly Queue<object> answers = new Queue<object>();
    public readonly List<Request> Requests = new List<Request>();

    public ScriptedIo Answer(long status, string body) {
        answers.Enqueue(new Reply(status, body));
        return this;
    }

    public ScriptedIo Fail(Exception error) {
        answers.Enqueue(error);
        return this;
    }

    protected override Reply Exchange(string method, string url, string body, string contentType) {
        Requests.Add(new Request { Method = method, Url = url, Body = body, ContentType = contentType });
        if (answers.Count == 0) throw new TransportException("no scripted answer");
        object next = answers.Dequeue();
        Exception error = next as Exception;
        if (error != null) throw error;
        return (Reply)next;
    }
}

}
