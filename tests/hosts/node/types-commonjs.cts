// SPDX-License-Identifier: MIT
// The same types through require(), as a CommonJS user in TypeScript sees them.
import client = require('auth-client');

async function signIn(): Promise<client.Session> {
  return new client.Client().login('ada@example.com', 'pw', { signal: AbortSignal.abort() });
}
const refused = (error: unknown): boolean =>
  error instanceof client.AuthError && error.code === 'AUTH_REFUSED';
void [signIn, refused];
