// The login's pure parts without a browser: where a password may go, the client id and
// the words for a refused login.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import vm from "node:vm";

const page = { URL };
page.globalThis = page;
vm.runInNewContext(readFileSync(new URL("../login.js", import.meta.url), "utf8"), page);
const { IsLoopback, TransportRefusal, SecurePage, UserRefusal, ClientId, FailureText } = page.GlzpLogin;

test("loopback: the names and addresses of the machine itself, nothing that only looks so", () => {
  for (const host of ["localhost", "LOCALHOST", "127.0.0.1", "127.1.2.3", "[::1]", "::1"]) {
    assert.equal(IsLoopback(host), true, host);
  }
  for (const host of ["", "127.0.0.1.example", "localhost.example", "127.0.0.256", "10.0.0.1",
    "[::2]", "128.0.0.1", "127.0.0"]) {
    assert.equal(IsLoopback(host), false, host);
  }
});

test("transport: a password goes over TLS, or over ws:// only from this machine to itself", () => {
  const https = { protocol: "https:", hostname: "club.example" };
  const local = { protocol: "http:", hostname: "127.0.0.1" };
  const remote = { protocol: "http:", hostname: "club.example" };
  const cases = [
    [https, "wss://club.example:8443/", null],
    [remote, "wss://club.example:8443/", null],
    [local, "ws://127.0.0.1:8081/", null],
    [local, "ws://localhost:8081/", null],
    [local, "wss://club.example:8443/", null],
    [https, "ws://club.example:8081/", /wss:\/\//],
    [local, "ws://club.example:8081/", /verschl\u00FCsselt/],
    [remote, "ws://127.0.0.1:8081/", /wss:\/\//],
    [remote, "ws://club.example:8080/", /lesbar/],
    [https, "mqtt://club.example/", /ws:\/\/ oder wss:\/\//],
    [https, "nonsense", /Ung\u00FCltige/],
  ];
  for (const [location, broker, expected] of cases) {
    const refusal = TransportRefusal(broker, location);
    if (expected === null) assert.equal(refusal, null, broker);
    else assert.match(refusal, expected, `${location.hostname} -> ${broker}`);
  }
});

test("the secure address: this page with the broker's TLS listener, its other settings kept", () => {
  assert.equal(SecurePage({ href: "http://club.example:8080/operate.html?layout=west&broker=ws://x/" }),
    "http://club.example:8080/operate.html?layout=west&broker=wss%3A%2F%2Fclub.example%3A8443%2F");
  assert.equal(SecurePage({ href: "http://[fd00::1]/operate.html" }),
    "http://[fd00::1]/operate.html?broker=wss%3A%2F%2F%5Bfd00%3A%3A1%5D%3A8443%2F");
});

test("user names: printable and one topic level, or refused", () => {
  for (const name of ["operator1", "Ma-rie_2", "a".repeat(64)]) assert.equal(UserRefusal(name), null, name);
  for (const name of ["", "a b", "a/b", "op+", "#", "\u00E4", "a".repeat(65), "tab\t"]) {
    assert.match(UserRefusal(name), /Benutzernamen/, name);
  }
});

test("client id: the console's form, from the bytes given", () => {
  assert.equal(ClientId(new Uint8Array(16)), `glzp-${"0".repeat(32)}`);
  assert.equal(ClientId(Uint8Array.from({ length: 16 }, (_, i) => i * 17)),
    "glzp-00112233445566778899aabbccddeeff");
});

test("failures: a refused account, a broker away and no answer each say so", () => {
  for (const code of [134, 135, 4, 5]) assert.match(FailureText({ code }), /Passwort falsch/);
  assert.match(FailureText({ code: "timeout" }), /Keine Antwort/);
  assert.match(FailureText(new Error("ECONNREFUSED")), /Keine Verbindung/);
  assert.match(FailureText(undefined), /Keine Verbindung/);
});
