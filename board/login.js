// The login of the operators' pages: a form for the broker account ("Benutzer",
// "Passwort", "Anmelden") and an MQTT 5 session with it. The password is read from its
// field, which is cleared at once, and handed to the client only: nothing here keeps it
// elsewhere (no storage, cookie, URL or log), so it lives in the page's memory until
// the tab closes or the session ends. A password goes out only over TLS (wss://), or
// over plain ws:// when both the page and the broker are on the machine itself (a
// loopback address).
//
//   IsLoopback(hostname) -> true for localhost, 127.0.0.0/8 and ::1
//   TransportRefusal(broker, location) -> why a password may not go to the broker
//     (ws:// or wss:// URL text) from the page at location, in German; null when it may
//   SecurePage(location) -> the page's address with the broker's wss:// listener
//   UserRefusal(name) -> why a user name cannot be an account's topic level; null if it can
//   ClientId(bytes) -> "glzp-" and 32 hexadecimal digits of 16 random bytes
//   FailureText(error) -> the German words for a connect the broker refused or missed
//   Mount(container, {broker, user, mqtt, onLogin}) -> puts the form into container;
//     a login that succeeds hides it and calls onLogin(session), session =
//     {client, user, clientId, broker, End()}: client a connected mqtt client
//     (protocolVersion 5), End() closes it and shows the form again. A refused login
//     says why under the form and offers it again.
// A classic script like board.js; the operations above are globalThis.GlzpLogin.
(function login(root) {
"use strict";

// Printable, no blanks, and none of the topic's own characters: the user name is a level
// of the account's command topic.
const kUserPattern = /^[\x21-\x7E]{1,64}$/;
const kTopicCharacters = /[/+#]/;
const kConnectTimeout = 10000;
const kSecurePort = 8443;

function IsLoopback(hostname) {
  const host = hostname.replace(/^\[|\]$/g, "").toLowerCase();
  if (host === "localhost" || host === "::1") return true;
  const parts = host.split(".");
  return parts.length === 4 && parts[0] === "127" &&
    parts.every((p) => /^\d{1,3}$/.test(p) && Number(p) <= 255);
}

// Over ws:// the password and every edit would cross the network readable by anyone on
// the way, so only a page on this machine, talking to a broker on it, may use it.
function TransportRefusal(broker, location) {
  let url;
  try {
    url = new URL(broker);
  } catch {
    return "Ung\u00FCltige Broker-Adresse.";
  }
  if (url.protocol === "wss:") return null;
  if (url.protocol !== "ws:") return "Die Broker-Adresse muss mit ws:// oder wss:// beginnen.";
  if (IsLoopback(location.hostname) && IsLoopback(url.hostname)) return null;
  return "Anmeldung nur verschl\u00FCsselt: \u00FCber ws:// ginge das Passwort lesbar durch " +
    "das Netz (das geht nur auf diesem Rechner selbst). Bitte den wss://-Zugang des " +
    "Brokers verwenden.";
}

// This page again with the broker's TLS WebSockets listener (the example's port 8443).
function SecurePage(location) {
  const page = new URL(location.href);
  page.searchParams.set("broker", `wss://${page.host.replace(/:\d+$/, "")}:${kSecurePort}/`);
  return page.href;
}

function UserRefusal(name) {
  if (kUserPattern.test(name) && !kTopicCharacters.test(name)) return null;
  return "Bitte einen Benutzernamen ohne Leerzeichen, \u201E/\u201C, \u201E+\u201C und " +
    "\u201E#\u201C eingeben (h\u00F6chstens 64 Zeichen).";
}

function ClientId(bytes) {
  return "glzp-" + [...bytes].map((b) => b.toString(16).padStart(2, "0")).join("");
}

// mqtt.js gives a refused CONNACK's reason code as error.code.
function FailureText(error) {
  const code = error?.code;
  if (code === 134 || code === 135 || code === 4 || code === 5) {
    return "Anmeldung abgelehnt: Benutzer oder Passwort falsch.";
  }
  if (code === 133) return "Anmeldung abgelehnt: ung\u00FCltiger Benutzer.";
  if (code === 136 || code === 137) return "Der Broker ist zurzeit nicht erreichbar.";
  if (code === "timeout") return "Keine Antwort vom Broker.";
  return "Keine Verbindung zum Broker.";
}

function Element(tag, properties = {}, ...children) {
  const element = Object.assign(document.createElement(tag), properties);
  element.append(...children);
  return element;
}

function Mount(container, { broker, user, mqtt, onLogin }) {
  const userField = Element("input", {
    id: "login-user", name: "user", autocomplete: "username", required: true,
    autocapitalize: "none", spellcheck: false, value: user ?? "",
  });
  const passwordField = Element("input", {
    id: "login-password", name: "password", type: "password",
    autocomplete: "current-password", required: true,
  });
  const button = Element("button", { type: "submit" }, "Anmelden");
  const message = Element("p", { className: "login-message" });
  message.setAttribute("role", "alert");
  const form = Element("form", { className: "login", noValidate: true },
    Element("label", { htmlFor: "login-user" }, "Benutzer"), userField,
    Element("label", { htmlFor: "login-password" }, "Passwort"), passwordField,
    button, message);
  container.append(form);

  const Offer = (text) => {
    message.textContent = text;
    form.hidden = false;
    button.disabled = false;
    (userField.value === "" ? userField : passwordField).focus();
  };
  const refusal = TransportRefusal(broker, root.location);
  if (refusal) {
    message.replaceChildren(refusal, " ",
      Element("a", { href: SecurePage(root.location) }, "Zum verschl\u00FCsselten Zugang"));
    passwordField.disabled = true;
    button.disabled = true;
  }

  form.addEventListener("submit", (event) => {
    event.preventDefault();  // the form never goes anywhere: no password in a URL
    const name = userField.value.trim();
    const password = passwordField.value;
    passwordField.value = "";
    if (refusal) return;
    const wrongName = UserRefusal(name);
    if (wrongName) {
      Offer(wrongName);
      return;
    }
    button.disabled = true;
    message.textContent = "Anmeldung \u2026";
    const clientId = ClientId(root.crypto.getRandomValues(new Uint8Array(16)));
    const client = mqtt.connect(broker, {
      protocolVersion: 5, username: name, password, clientId, clean: true,
      reconnectPeriod: 2000, connectTimeout: kConnectTimeout, keepalive: 30,
    });
    let settled = false;
    const Fail = (error) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      client.end(true);
      Offer(FailureText(error));
    };
    const timer = setTimeout(() => Fail({ code: "timeout" }), kConnectTimeout + 1000);
    client.once("error", Fail);
    client.once("connect", () => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      client.removeListener("error", Fail);
      client.on("error", () => {});  // later errors show as the session going and coming
      form.hidden = true;
      message.textContent = "";
      onLogin({
        client, user: name, clientId, broker,
        End() {
          client.end(true);
          Offer("Abgemeldet.");
        },
      });
    });
  });
  if (!refusal) (userField.value === "" ? userField : passwordField).focus();
  return form;
}

root.GlzpLogin = {
  IsLoopback, TransportRefusal, SecurePage, UserRefusal, ClientId, FailureText, Mount,
};
})(globalThis);
