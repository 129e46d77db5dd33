// The technician's page: the bridge's status at a glance, in Romanian words
// for a service technician (every STARE.TXT key and value, the warnings and
// errors, the last error with its time, the 24-hour block as a countdown,
// the requests waiting), the end of Veltar.log, the day-end report archive
// with its files to download, and a button that prints a test non-fiscal
// receipt. Plain HTML and a few lines of script, served by the service
// itself, nothing loaded from elsewhere.
#include "http_service.h"

namespace veltar::client {

// In its script, the page polls status, log and archive every 5 seconds and redraws the countdown
// every second from the last read day_block_at. The three reads fail independently, each with its
// own message. On a 401 it prompts once for a token, keeps it in sessionStorage and repeats the
// request a single time. Status keys missing from `rows` are listed raw after the known ones. The
// test button is disabled while it posts four lines to /v1/nonfiscal, then triggers a refresh.
// Downloaded reports get a ".txt" suffix, and their blob URL is revoked after 10 seconds.
const char* const kTechnicianPage = R"HTML(<!DOCTYPE html>
<html lang="ro">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>VELTAR2000 – pagina tehnicianului</title>
<style>
  body { font-family: "DejaVu Sans", sans-serif; margin: 1.5em; color: #222; max-width: 60em; }
  h1 { font-size: 1.4em; margin-bottom: .4em; }
  h2 { font-size: 1.1em; margin: 1.4em 0 .4em; border-bottom: 2px solid #ccd; padding-bottom: .2em; }
  #trading { font-size: 1.3em; font-weight: bold; padding: .4em .7em; border-radius: .3em; display: inline-block; }
  .on { background: #d7f5d7; color: #145214; }
  .off { background: #f8d7d7; color: #7a1414; }
  .unknown { background: #eee; color: #444; }
  .box { padding: .5em .8em; border-radius: .3em; margin: .4em 0; }
  .bad { background: #fbe3e3; color: #7a1414; }
  .warn { background: #fff3cd; color: #6b4e00; }
  .good { background: #e6f4e6; color: #145214; }
  ul { margin: .2em 0; padding-left: 1.3em; }
  table { border-collapse: collapse; margin: .4em 0; width: 100%; }
  td, th { border-bottom: 1px solid #ddd; padding: .3em .8em .3em 0; text-align: left; vertical-align: top; }
  th { font-weight: normal; color: #555; width: 40%; }
  pre { background: #f4f4f4; padding: .6em; overflow-x: auto; font-size: .85em; max-height: 22em; white-space: pre-wrap; word-break: break-word; }
  button { font-size: 1.05em; padding: .5em 1em; }
  #result { margin-top: .8em; min-height: 1.5em; }
  .error { color: #7a1414; }
  .numeric { font-variant-numeric: tabular-nums; }
  @media (max-width: 40em) {
    body { margin: .8em; }
    th { width: 45%; }
    td, th { padding-right: .4em; }
  }
</style>
</head>
<body>
<h1>VELTAR2000 – starea casei de marcat</h1>
<p><span id="trading" class="unknown">Se citește starea…</span></p>
<p id="reason"></p>
<h2>Probleme</h2>
<div id="problems"></div>
<h2>Blocarea de 24 de ore</h2>
<p id="block" class="numeric">–</p>
<h2>Ultima eroare</h2>
<p id="last-error">–</p>
<h2>Cereri în așteptare</h2>
<p id="waiting">–</p>
<h2>Detalii</h2>
<table><tbody id="details"></tbody></table>
<p><button id="test" type="button">Tipărește un bon nefiscal de test</button></p>
<p id="result" role="status"></p>
<h2>Jurnalul programului (ultimele rânduri din Veltar.log)</h2>
<pre id="log">–</pre>
<h2>Arhiva rapoartelor Z (dosarul Rap)</h2>
<table><tbody id="archive"></tbody></table>
<p id="archive-note"></p>
<p><small>Actualizat la <span id="updated">–</span>. Pagina se actualizează singură la 5 secunde.</small></p>
<script>
"use strict";
// STARE.TXT's keys in the order a technician reads them, each with its
// label and, where the value is a word of the file, its value in Romanian.
const rows = [
  ["trading", "Vânzarea", { on: "pornită", off: "oprită" }],
  ["trading_reason", "Motivul opririi"],
  ["printer", "Imprimanta", { answers: "răspunde", no_answer: "nu răspunde" }],
  ["printer_no_answer_since", "Imprimanta nu răspunde din", "time"],
  ["paper", "Hârtia", { ok: "în regulă", out: "lipsește", jam: "blocată", near_end: "pe terminate" }],
  ["cover", "Capacul", { open: "deschis", closed: "închis" }],
  ["receipt_open", "Bon deschis", { fiscal: "un bon fiscal", nonfiscal: "un bon nefiscal", none: "niciunul" }],
  ["fiscal_memory", "Memoria fiscală", { ok: "în regulă", full: "plină", nearly_full: "aproape plină" }],
  ["customer_display", "Afișajul clientului", { ok: "conectat", missing: "lipsește" }],
  ["day_first_receipt", "Primul bon fiscal al zilei", "time", { none: "încă niciunul în ziua aceasta" }],
  ["day_block_at", "Vânzarea se blochează la", "time"],
  ["day_end_report", "Raportul Z", { not_due: "nu este încă necesar", due_soon: "trebuie dat curând",
                                    overdue: "întârziat: dați raportul Z" }],
  ["scheduled_day_end_report", "Raportul Z automat", { off: "dezactivat" }, "zilnic la "],
  ["request", "Cererea în lucru"],
  ["request_stage", "Etapa cererii", { started: "începută", opening: "deschiderea bonului",
                                       selling: "vânzarea articolelor", paying: "plata", closing: "închiderea bonului" }],
  ["warnings", "Avertismente", "conditions"],
  ["errors", "Erori", "conditions"],
  ["last_error", "Ultima eroare scrisă"],
  ["last_error_at", "Ultima eroare scrisă la", "time"],
  ["version", "Versiunea programului"],
  ["updated", "Ultima citire a imprimantei", "time"]
];
const conditions = {
  printer_no_answer: "imprimanta nu răspunde",
  paper_out: "lipsește hârtia",
  paper_jam: "hârtia s-a blocat",
  paper_near_end: "hârtia este pe terminate",
  cover_open: "capacul imprimantei este deschis",
  fiscal_memory_full: "memoria fiscală este plină",
  fiscal_memory_nearly_full: "memoria fiscală este aproape plină",
  customer_display_missing: "afișajul clientului lipsește",
  date_time_lost: "data și ora imprimantei nu sunt stabilite",
  vat_rates_invalid: "cotele TVA ale imprimantei nu sunt valide",
  day_end_report_overdue: "raportul Z este întârziat",
  day_end_report_due_soon: "raportul Z trebuie dat curând"
};
const requestNames = {
  sale: "vânzare (VANZARI.TXT)", "x-report": "raport X (RAPX.TXT)", "z-report": "raport Z (RAPZ.TXT)",
  cash: "numerar (SUME.TXT)", display: "afișaj (FTEXT.TXT)", drawer: "sertar (SERTAR.TXT)",
  nonfiscal: "bon nefiscal (NEFISCAL.TXT)", "function": "funcție (FCT.TXT)"
};
const unknownValue = "necunoscut";
let token = sessionStorage.getItem("veltar-token") || "";
let blockAt = null;
let reportState = "";

function headers(extra) {
  const h = Object.assign({}, extra || {});
  if (token) h["Authorization"] = "Bearer " + token;
  return h;
}
async function fetchWithToken(path, options) {
  const o = Object.assign({}, options || {});
  let response = await fetch(path, Object.assign({}, o, { headers: headers(o.headers) }));
  if (response.status === 401) {
    token = window.prompt("Serviciul cere un jeton de acces:") || "";
    sessionStorage.setItem("veltar-token", token);
    response = await fetch(path, Object.assign({}, o, { headers: headers(o.headers) }));
  }
  return response;
}
async function call(method, path, body) {
  const response = await fetchWithToken(path, { method,
    headers: body ? { "Content-Type": "application/json" } : {}, body: body ? JSON.stringify(body) : undefined });
  return { status: response.status, body: await response.json() };
}
// "2026-12-13 10:00:00" as a Romanian reads it: 13.12.2026 10:00:00.
function roTime(text) {
  const m = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}:\d{2}:\d{2})$/.exec(text || "");
  return m ? m[3] + "." + m[2] + "." + m[1] + " " + m[4] : text;
}
function parseTime(text) {
  const m = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})$/.exec(text || "");
  return m ? new Date(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]) : null;
}
function conditionWords(list) {
  return list ? list.split(",").filter(Boolean).map(k => conditions[k] || "altă problemă (" + k + ")") : [];
}
function shown(row, value) {
  const [key, , kind, extra] = row;
  if (value === "unknown") return unknownValue;
  if (kind === "conditions") {
    const words = conditionWords(value);
    return words.length ? words.join("; ") : "niciuna";
  }
  if (kind === "time") {
    if (extra && extra[value]) return extra[value];
    return value ? roTime(value) : "–";
  }
  if (kind && typeof kind === "object") {
    if (kind[value]) return kind[value];
    if (extra && value) return extra + value;
  }
  if (key === "request" && !value) return "niciuna";
  return value ? value : "–";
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
function list(items, className) {
  const div = document.createElement("div");
  div.className = "box " + className;
  const ul = document.createElement("ul");
  for (const item of items) {
    const li = document.createElement("li");
    li.textContent = item;
    ul.append(li);
  }
  div.append(ul);
  return div;
}
function showProblems(bridge) {
  const problems = document.getElementById("problems");
  problems.replaceChildren();
  const errors = conditionWords(bridge.errors);
  const warnings = conditionWords(bridge.warnings);
  if (errors.length) problems.append(list(errors.map(e => "Eroare: " + e), "bad"));
  if (warnings.length) problems.append(list(warnings.map(w => "Atenție: " + w), "warn"));
  if (!errors.length && !warnings.length) {
    const p = document.createElement("div");
    p.className = "box good";
    p.textContent = bridge.errors === undefined ? "Programul nu a publicat încă starea."
                                                : "Nicio eroare și niciun avertisment.";
    problems.append(p);
  }
}
function duration(seconds) {
  const h = Math.floor(seconds / 3600), m = Math.floor(seconds % 3600 / 60), s = seconds % 60;
  return (h ? h + " h " : "") + (h || m ? m + " min " : "") + s + " s";
}
// The 24-hour block as a countdown, ticking every second between reads.
function showBlock() {
  const p = document.getElementById("block");
  if (!blockAt) {
    p.className = "numeric";
    p.textContent = reportState === "unknown" || !reportState
      ? "Nu se știe încă: programul nu a citit ziua imprimantei."
      : "Nicio blocare în vedere: în ziua aceasta nu s-a emis încă niciun bon fiscal.";
    return;
  }
  const left = Math.round((blockAt.getTime() - Date.now()) / 1000);
  const when = roTime(blockAt.getFullYear() + "-" + String(blockAt.getMonth() + 1).padStart(2, "0") + "-" +
    String(blockAt.getDate()).padStart(2, "0") + " " + blockAt.toTimeString().slice(0, 8));
  if (left > 0 && reportState !== "overdue") {
    p.className = "numeric box " + (reportState === "due_soon" ? "warn" : "good");
    p.textContent = "Vânzarea se blochează peste " + duration(left) + " (la " + when +
                    "), dacă până atunci nu se dă raportul Z.";
  } else {
    p.className = "numeric box bad";
    p.textContent = "Termenul de 24 de ore a trecut la " + when + ": dați raportul Z ca vânzarea să poată continua.";
  }
}
async function refreshStatus() {
  const { body } = await call("GET", "/v1/status");
  const t = document.getElementById("trading");
  t.className = body.trading === "on" ? "on" : body.trading === "off" ? "off" : "unknown";
  t.textContent = body.trading === "on" ? "Vânzarea este pornită"
                : body.trading === "off" ? "Vânzarea este oprită" : "Starea vânzării nu este cunoscută";
  const bridge = body.bridge || {};
  document.getElementById("reason").textContent =
    body.trading === "off" && bridge.trading_reason ? "Motiv: " + bridge.trading_reason : "";
  showProblems(bridge);
  blockAt = parseTime(bridge.day_block_at);
  reportState = bridge.day_end_report || "";
  showBlock();
  const lastError = document.getElementById("last-error");
  if (bridge.last_error) {
    lastError.textContent = bridge.last_error + (bridge.last_error_at ? " (la " + roTime(bridge.last_error_at) + ")" : "");
  } else if (body.last_error) {
    lastError.textContent = body.last_error.text + (body.last_error.time ? " (ERR.TXT, la " + roTime(body.last_error.time) + ")" : "");
  } else {
    lastError.textContent = "Nicio eroare de la pornirea programului.";
  }
  const waiting = body.waiting || [];
  document.getElementById("waiting").textContent = waiting.length
    ? waiting.map(w => requestNames[w] || w).join(", ") : "Niciuna: directorul nu are cereri nepreluate.";
  const details = document.getElementById("details");
  details.replaceChildren();
  const known = new Set();
  for (const r of rows) {
    known.add(r[0]);
    if (r[0] in bridge) details.append(row(r[1], shown(r, bridge[r[0]])));
  }
  // A key a newer program adds, shown as it is written.
  for (const [key, value] of Object.entries(bridge)) {
    if (!known.has(key)) details.append(row(key, value));
  }
}
async function refreshLog() {
  const response = await fetchWithToken("/v1/log?lines=40");
  const body = await response.json();
  document.getElementById("log").textContent = !body.readable
    ? "Veltar.log lipsește sau nu poate fi citit."
    : body.lines.length ? body.lines.join("\n") : "Veltar.log este gol.";
}
// "20261213154100.1": the report of 13.12.2026 15:41:00, till 1.
function archiveLabel(name) {
  const m = /^(\d{4})(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})\.(\d+)$/.exec(name);
  return m ? m[3] + "." + m[2] + "." + m[1] + " " + m[4] + ":" + m[5] + ":" + m[6] + ", casa " + m[7] : name;
}
async function download(name) {
  const response = await fetchWithToken("/v1/archive/" + encodeURIComponent(name));
  if (response.status !== 200) {
    document.getElementById("archive-note").textContent = "Fișierul " + name + " nu a putut fi descărcat.";
    return;
  }
  const url = URL.createObjectURL(await response.blob());
  const a = document.createElement("a");
  a.href = url;
  a.download = name + ".txt";
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}
async function refreshArchive() {
  const response = await fetchWithToken("/v1/archive");
  const body = await response.json();
  const archive = document.getElementById("archive");
  archive.replaceChildren();
  for (const f of body.files) {
    const tr = document.createElement("tr");
    const name = document.createElement("td");
    name.textContent = "Raportul Z din " + archiveLabel(f.name);
    const size = document.createElement("td");
    size.textContent = f.size + " octeți";
    const action = document.createElement("td");
    const button = document.createElement("button");
    button.type = "button";
    button.textContent = "Descarcă";
    button.dataset.name = f.name;
    button.addEventListener("click", () => download(f.name));
    action.append(button);
    tr.append(name, size, action);
    archive.append(tr);
  }
  document.getElementById("archive-note").textContent = !body.files.length
    ? "Niciun raport Z arhivat încă."
    : body.more ? "Sunt afișate cele mai noi " + body.files.length + " rapoarte." : "";
}
async function refresh() {
  try {
    await refreshStatus();
  } catch (e) {
    const t = document.getElementById("trading");
    t.className = "unknown";
    t.textContent = "Serviciul nu răspunde";
  }
  try { await refreshLog(); } catch (e) { document.getElementById("log").textContent = "Jurnalul nu a putut fi citit."; }
  try { await refreshArchive(); } catch (e) { document.getElementById("archive-note").textContent = "Arhiva nu a putut fi citită."; }
  document.getElementById("updated").textContent = new Date().toLocaleTimeString("ro-RO");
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
setInterval(showBlock, 1000);
</script>
</body>
</html>
)HTML";

}  // namespace veltar::client
