#include "admin/admin_page.h"

namespace vcloud {

namespace {

const char kHead[] = R"page(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<title>vesk-cloud</title>
<style>
body { font-family: sans-serif; margin: 1em 2em; color: #222; }
h1 { font-size: 1.4em; } h2 { font-size: 1.1em; margin-top: 1.4em; border-bottom: 1px solid #ccc; }
table { border-collapse: collapse; margin: .3em 0; }
td, th { border: 1px solid #ddd; padding: 2px 6px; text-align: left; vertical-align: top;
  font-size: .9em; }
th { background: #f3f3f3; } .mono { font-family: monospace; white-space: pre-wrap; }
.refused { color: #a00; } #status { color: #666; font-size: .85em; }
#summary { padding: 4px 8px; background: #eef4ee; border: 1px solid #cdc; }
#summary.faulty { background: #fde8e8; border-color: #d88; color: #800; font-weight: bold; }
form { display: inline-block; margin-right: 1em; }
</style></head>
<body>
<h1>vesk-cloud</h1>
<div id="summary">loading</div>
<div id="status">loading</div>
<h2>Last requests</h2><div id="requests"></div>
<h2>Faults and delays</h2><div id="faults"></div>
<div>
<form id="reset-form"><button type="submit">Reset (keep applications)</button></form>
<form id="fault-form">
<input id="fault-path" placeholder="/biometric/addgroup" size="24">
<input id="fault-code" placeholder="CODE" size="6">
<input id="fault-rate" placeholder="RATE (1)" size="6">
<button type="submit">Set fault</button></form>
<form id="delay-form">
<input id="delay-path" placeholder="/biometric/grouplist" size="24">
<input id="delay-ms" placeholder="MS" size="6">
<button type="submit">Set delay</button></form>
<form id="clear-form"><input id="clear-path" placeholder="PATH (empty: all)" size="24">
<button type="submit">Clear</button></form>
</div>
<h2>Applications</h2><div id="applications"></div>
<h2>Groups</h2><div id="groups"></div>
<h2>Users</h2><div id="users"></div>
<h2>Records</h2><div id="records"></div>
<h2>Transaction ids</h2><div id="txids"></div>
<script id="initial" type="application/json">)page";

const char kTail[] = R"page(</script>
<script>
"use strict";
function el(tag, text, cls) {
  const e = document.createElement(tag);
  if (text !== undefined) e.textContent = String(text);
  if (cls) e.className = cls;
  return e;
}
function table(id, heads, rows) {
  const box = document.getElementById(id);
  box.replaceChildren();
  if (rows.length === 0) { box.appendChild(el("p", "none")); return; }
  const t = el("table"), hr = el("tr");
  heads.forEach(h => hr.appendChild(el("th", h)));
  t.appendChild(hr);
  rows.forEach(r => {
    const tr = el("tr", undefined, r.cls);
    r.cells.forEach(c => tr.appendChild(el("td", c, "mono")));
    t.appendChild(tr);
  });
  box.appendChild(t);
}
function list(a) { return a.length ? a.join(", ") : "none"; }
// The state at a glance: counts, and the faults in force highlighted.
function summary(data) {
  const s = data.state;
  const f = data.faults.faults.length + data.faults.delays.length;
  const parts = [s.applications.length + " applications", s.groups.length + " groups",
                 s.users.length + " users",
                 "records: " + s.records.map(k => k.kind + " " + k.count).join(", ")];
  parts.push(f === 0 ? "no faults in force"
                     : f + (f === 1 ? " fault" : " faults") + " in force: " +
                       data.faults.faults.map(x => x.path + "=" + x.code)
                         .concat(data.faults.delays.map(d => d.path + " +" + d.ms + " ms"))
                         .join(", "));
  const box = document.getElementById("summary");
  box.textContent = parts.join(" \u00b7 ");
  box.className = f === 0 ? "" : "faulty";
}
function show(data) {
  const s = data.state;
  summary(data);
  table("applications", ["application key"], s.applications.map(a => ({cells: [a]})));
  table("groups", ["application", "group", "type", "users"],
        s.groups.map(g => ({cells: [g.app, g.id, g.type, list(g.users)]})));
  table("users", ["application", "user", "groups", "models"],
        s.users.map(u => ({cells: [u.app, u.id, list(u.groups), list(u.models)]})));
  const box = document.getElementById("records");
  box.replaceChildren();
  s.records.forEach(k => {
    box.appendChild(el("h3", k.kind + " (" + k.path + "): " + k.count));
    const id = "records-" + k.path.substring(1);
    const div = el("div"); div.id = id; box.appendChild(div);
    table(id, ["#", "received", "application", "device", "bytes", "content"],
          k.shown.map(r => ({cells: [r.id, r.received, r.app, r.device, r.size, r.content]})));
    if (k.count > k.shown.length) {
      box.appendChild(el("p", (k.count - k.shown.length) + " older records not shown"));
    }
  });
  table("txids", ["device", "type", "application", "txid", "eid"],
        s.transaction_ids.map(d => ({cells: [d.device, d.type, d.app, d.txid, d.eid]})));
  table("requests", ["time", "method", "path", "application", "status", "outcome", "note"],
        data.requests.map(r => ({
          cls: r.outcome === "ok" ? "" : "refused",
          cells: [new Date(r.time * 1000).toLocaleTimeString(), r.method, r.path, r.app,
                  r.status, r.outcome, r.note]})));
  table("faults", ["path", "fault", "rate / delay"],
        data.faults.faults.map(f => ({cells: [f.path, f.kind + " " + f.code, f.rate]}))
          .concat(data.faults.delays.map(d => ({cells: [d.path, "delay", d.ms + " ms"]}))));
  document.getElementById("status").textContent =
      "updated " + new Date().toLocaleTimeString();
}
async function refresh() {
  try {
    const get = p => fetch(p, {cache: "no-store"}).then(r => r.json());
    const [state, requests, faults] = await Promise.all(
        [get("/_admin/api/state"), get("/_admin/api/requests"), get("/_admin/api/faults")]);
    show({state, requests, faults});
  } catch (e) {
    document.getElementById("status").textContent = "cannot reach the emulator: " + e;
  }
}
async function admin(path, body) {
  const r = await fetch(path, {method: "POST", headers: {"X-Vesk-Admin": "1"}, body: body});
  if (!r.ok) alert((await r.json()).error);
  refresh();
}
function value(id) { return document.getElementById(id).value.trim(); }
document.getElementById("reset-form").onsubmit = e => {
  e.preventDefault();
  if (confirm("Empty every table?")) admin("/_admin/api/reset", "");
};
document.getElementById("fault-form").onsubmit = e => {
  e.preventDefault();
  const rate = value("fault-rate");
  admin("/_admin/api/faults",
        "fail " + value("fault-path") + "=" + value("fault-code") + (rate ? ":" + rate : ""));
};
document.getElementById("delay-form").onsubmit = e => {
  e.preventDefault();
  admin("/_admin/api/faults", "delay " + value("delay-path") + "=" + value("delay-ms"));
};
document.getElementById("clear-form").onsubmit = e => {
  e.preventDefault();
  const path = value("clear-path");
  admin("/_admin/api/faults", path ? "clear " + path : "clear");
};
show(JSON.parse(document.getElementById("initial").textContent));
setInterval(refresh, 1000);
</script>
</body></html>
)page";

}  // namespace

std::string AdminPage::Render(const std::string& initial_json) {
  // Inside a script element only "</" could end it early.
  std::string safe;
  safe.reserve(initial_json.size());
  for (size_t i = 0; i < initial_json.size(); ++i) {
    if (initial_json[i] == '<') {
      safe += "\\u003c";
    } else {
      safe += initial_json[i];
    }
  }
  return kHead + safe + kTail;
}

}  // namespace vcloud
