// SPDX-License-Identifier: MIT
// The package's types as an ES-module user in TypeScript's strict mode
// writes against them: this file must compile, and each line marked as
// expecting an error must not.
import {
  AuthError, checkEmail, Client, close, configure, findUser, login, passwordStrength,
  passwordValidate, setTransport, type FailureKind, type Session, type Transport,
} from 'auth-client';
import https from 'node:https';

configure({ library: 'libauth-client.so.1' });

const transport: Transport = ({ method, url, body, contentType, signal }) =>
  new Promise((resolve, reject) => {
    const headers: Record<string, string> = contentType === null ? {} :
      { 'content-type': contentType };
    https.request(url, { method, headers, signal }, (response) => {
      const chunks: Buffer[] = [];
      response.on('data', (chunk: Buffer) => chunks.push(chunk));
      response.on('end', () => resolve({ status: response.statusCode ?? 0,
        body: Buffer.concat(chunks) }));
    }).on('error', reject).end(body ?? undefined);
  });
setTransport(transport);
setTransport(null);

async function signIn(email: string, password: string): Promise<string> {
  const client = new Client({ library: 'libauth-client.so.1', transport });
  try {
    const session: Session = await client.login(email, password,
      { signal: AbortSignal.timeout(1000) });
    const answer: string = await findUser(email, { signal: new AbortController().signal });
    return session.token + session.userId + answer + JSON.stringify(session.toJSON());
  } catch (error) {
    if (error instanceof AuthError && error.code === 'AUTH_REFUSED') return error.message;
    if (error instanceof AuthError && error.retryable) {
      const kind: FailureKind = error.kind;
      const status: number | null = error.status;
      return `${kind} ${status ?? 'no answer'}`;
    }
    throw error;
  } finally {
    await client.close();
    await close();
  }
}
const isNetwork = (error: AuthError): boolean => error.code === 'AUTH_NETWORK';

const verdict: 'acceptable' | 'too-short' | 'letters-only' = passwordValidate('pw');
const strength: number = passwordStrength('pw');
const plausible: boolean = checkEmail('ada@example.com');
void [signIn, isNetwork, verdict, strength, plausible];

// @ts-expect-error: texts only
void login(42, 'pw');
// @ts-expect-error: a verdict is one of three words
const wrong: 'weak' = passwordValidate('pw');
// @ts-expect-error: a transport answers a status
setTransport(async () => ({ body: '' }));
// @ts-expect-error: a session's fields are read-only
(await login('a', 'b')).token = '';
// @ts-expect-error: no such code: a failure's code names its kind
const failed: AuthError['code'] = 'AUTH_FAILED';
// @ts-expect-error: the options hold a signal
void login('a', 'b', { signal: 'now' });
// @ts-expect-error: a client's transport is a function
void new Client({ transport: 'https://example.com' });
void [wrong, failed];
