// The technician's page: the bridge's status at a glance and a button that
// prints a test non-fiscal receipt. Plain HTML and a few lines of script,
// served by the service itself, nothing loaded from elsewhere.
#include "http_service.h"

namespace veltar::client {

const char* const kTechnicianPage = R"HTML(<!DOCTYPE html>
<html lang="ro">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>VELTAR2000 – pagina tehnicianului</title>
<style>
  body { font-family: "DejaVu Sans", sans-serif; margin: 2em; color: #222; max-width: 46em; }
  h1 { font-size: 1.4em; }
  #trading { font-size: 1.3em; font-weight: bold; padding: .4em .7em; border-radius: .3em; display: inline-block; }
  .on { background: #d7f5d7; color: #145214; }
  .off { background: #f8d7d7; color: #7a1414; }
  .unknown { background: #eee; color: #444; }
  table { border-collapse: collapse; margin: 1em 0; }
  td, th { border-bottom: 1px solid #ddd; padding: .3em .8em .3em 0; text-align: left; vertical-align: top; }
  button { font-size: 1.05em; padding: .5em 1em; }
  #result { margin-top: .8em; min-height: 1.5em; }
  .error { color: #7a1414; }
</style>
</head>
<body>
<h1>VELTAR2000 – starea casei de marcat</h1>
<p><span id="trading" class="unknown">Se citește starea…</span></p>
<p id="reason"></p>
<table>
  <tbody id="details"></tbody>
</table>
<p><button id="test" type="button">Tipărește un bon nefiscal de test</button></p>
<p id="result" role="status"></p>
<p><small>Actualizat la <span id="updated">–</span>. Pagina se actualizează singură la 5 secunde.</small></p>
<script>
"use strict";
const labels = {
  printer: "Imprimanta", paper: "Hârtie", cover: "Capac", receipt_open: "Bon deschis",
  fiscal_memory: "Memoria fiscală", first_receipt: "Primul bon al zilei", block_at: "Blocare la",
  request: "Cerere în lucru", last_error: "Ultima eroare", version: "Versiunea", updated: "Citit de la imprimantă"
};
let token = sessionStorage.getItem("veltar-token") || "";
function headers(extra) {
  const h = Object.assign({}, extra || {});
  if (token) h["Authorization"] = "Bearer " + token;
  return h;
}
async function call(method, path, body) {
  let response = await fetch(path, { method, headers: headers(body ? { "Content-Type": "application/json" } : {}),
                                     body: body ? JSON.stringify(body) : undefined });
  if (response.status === 401) {
    token = window.prompt("Serviciul cere un jeton de acces:") || "";
    sessionStorage.setItem("veltar-token", token);
    response = await fetch(path, { method, headers: headers(body ? { "Content-Type": "application/json" } : {}),
                                   body: body ? JSON.stringify(body) : undefined });
  }
  return { status: response.status, body: await response.json() };
}
function row(name, value) {
  const tr = document.createElement("tr");
  const th = document.createElement("th");
  const td = document.createElement("td");
  th.textContent = name;
  td.textContent = value;
  tr.append(th, td);
  return tr;
}
async function refresh() {
  try {
    const { body } = await call("GET", "/v1/status");
    const t = document.getElementById("trading");
    t.className = body.trading === "on" ? "on" : body.trading === "off" ? "off" : "unknown";
    t.textContent = body.trading === "on" ? "Vânzarea este pornită"
                  : body.trading === "off" ? "Vânzarea este oprită" : "Starea vânzării nu este cunoscută";
    const bridge = body.bridge || {};
    document.getElementById("reason").textContent = bridge.trading_reason ? "Motiv: " + bridge.trading_reason : "";
    const details = document.getElementById("details");
    details.replaceChildren();
    for (const [key, value] of Object.entries(bridge)) {
      if (key !== "trading" && key !== "trading_reason") details.append(row(labels[key] || key, value));
    }
    if (body.last_error) {
      details.append(row("Ultimul mesaj în ERR.TXT", body.last_error.text + (body.last_error.time ? " (" + body.last_error.time + ")" : "")));
    }
    details.append(row("Cereri în așteptare", body.waiting.length ? body.waiting.join(", ") : "niciuna"));
    document.getElementById("updated").textContent = new Date().toLocaleTimeString("ro-RO");
  } catch (e) {
    document.getElementById("trading").textContent = "Serviciul nu răspunde";
  }
}
async function printTest() {
  const button = document.getElementById("test");
  const result = document.getElementById("result");
  button.disabled = true;
  result.className = "";
  result.textContent = "Se tipărește…";
  const now = new Date();
  const stamp = now.toLocaleDateString("ro-RO") + " " + now.toLocaleTimeString("ro-RO");
  try {
    const { status, body } = await call("POST", "/v1/nonfiscal",
      { lines: ["BON DE TEST", "VELTAR2000", stamp, "Imprimanta functioneaza."] });
    if (status === 200) {
      result.textContent = "Bonul de test a fost tipărit.";
    } else {
      result.className = "error";
      result.textContent = "Bonul de test nu a fost tipărit: " + (body.message || body.status);
    }
  } catch (e) {
    result.className = "error";
    result.textContent = "Serviciul nu răspunde.";
  }
  button.disabled = false;
  refresh();
}
document.getElementById("test").addEventListener("click", printTest);
refresh().then(() => {
  // The browser test opens the page with #tipareste-test: the same button, pressed once.
  if (location.hash === "#tipareste-test") document.getElementById("test").click();
});
setInterval(refresh, 5000);
</script>
</body>
</html>
)HTML";

}  // namespace veltar::client
