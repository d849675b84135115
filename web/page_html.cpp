/*
 * Holds the whole web page, with its style and script, as one constant text. In the script the
 * `state` object keeps the view, the scroll positions and the last selector lists, while the
 * filters are read from the select boxes at each request. Event handlers change these and then
 * call show(), which hides the view not wanted and draws the other through graph() or table(). The
 * lists are loaded once before the first tick(); after that tick() renews the figures and the
 * view, and a slower timer reloads the lists every 15 seconds.
 */
#include "web/page_html.h"

namespace web {
namespace {

// The page asks for /api/status every second and, for the view it shows,
// either the graph's picture at its own width or the first rows of the
// table. Clicks and keys do what they do in the window: a click in the
// graph shows the destination-port table, a click on a table row shows that
// client's graph (on the header line, every client's), the right button
// steps through the four views, and the arrows, Page Up/Down, Home and End
// scroll. The token the page was opened with (?token=) goes with every
// request it makes; ?view=ports (addresses, sources) opens a table.
constexpr std::string_view kPage = R"PAGE(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Syslog</title>
<style>
[hidden]{display:none!important}
body{font-family:sans-serif;margin:0;padding:8px;background:#f4f4f4;color:#111}
#line{font-family:monospace;white-space:pre-wrap;background:#fff;border:1px solid #999;padding:4px;font-size:13px}
#figures{display:flex;flex-wrap:wrap;gap:4px;margin:6px 0}
#figures div{background:#fff;border:1px solid #ccc;padding:2px 6px;font-size:12px}
#figures b{font-weight:600}
#bar{display:flex;flex-wrap:wrap;gap:6px;margin:6px 0;align-items:center}
#bar label{font-size:12px;display:flex;flex-direction:column}
select,button{font-size:13px;max-width:16em}
#view{background:#fff;border:1px solid #999;outline:none;overflow:auto}
#graph{display:block;width:100%;height:300px}
table{border-collapse:collapse;font-family:monospace;font-size:12px;width:100%}
th,td{padding:1px 6px;text-align:right;white-space:nowrap}
th{position:sticky;top:0;background:#eee;cursor:pointer}
td.c,th.c,td.t,th.t{text-align:left}
tr:hover td{background:#eef}
@media (max-width:600px){#graph{height:220px} .wide{display:none} select{max-width:10em}}
</style></head><body>
<div id="line">…</div>
<div id="figures"></div>
<div id="bar">
<label>Firewall<select id="firewall"></select></label>
<label>Interface<select id="interface"></select></label>
<label>Client<select id="client"></select></label>
<label>Scale<select id="scale"><option value="1">1:1</option><option value="10">1:10</option><option value="100">1:100</option><option value="1000">1:1000</option></select></label>
<span id="views"></span>
</div>
<div id="view" tabindex="0"><img id="graph" alt="traffic graph"><div id="table" hidden></div></div>
<script>
"use strict";
const token=new URLSearchParams(location.search).get("token");
const views=["graph","ports","addresses","sources"];
const viewText=["Graph","Destination ports","Destination IP","Source ports"];
const state={view:Math.max(0,views.indexOf(new URLSearchParams(location.search).get("view"))),offset:0,first:0,rows:[],selectors:null};
const $=id=>document.getElementById(id);
function url(path,params){const q=new URLSearchParams(params||{});if(token)q.set("token",token);return path+"?"+q.toString();}
function filters(){return{firewall:$("firewall").value,interface:$("interface").value,client:$("client").value,scale:$("scale").value};}
const names=[["workTimeSeconds","Work time s"],["sessions","Sessions"],["open","Open"],["lost","Lost"],["unknown","Unknown"],["queue","Queue"],["queueMaxPercent","Queue peak %"],["dropped","Dropped"],["evicted","Evicted"],["refused","Refused"],["logErrors","Log errors"],["records","Records"]];
async function status(){
  const r=await fetch(url("/api/status"));if(!r.ok)return;const s=await r.json();
  $("line").textContent=s.line;
  $("figures").innerHTML="";
  for(const [k,t] of names){const d=document.createElement("div");d.id="f-"+k;d.innerHTML=t+": <b></b>";d.querySelector("b").textContent=k==="queueMaxPercent"?s[k].toFixed(1):s[k];$("figures").appendChild(d);}
}
function fill(select,items,keep){
  const old=keep?select.value:"";select.innerHTML="";
  const all=document.createElement("option");all.value="";all.textContent="TOTAL";select.appendChild(all);
  for(const [v,t] of items){const o=document.createElement("option");o.value=v;o.textContent=t;select.appendChild(o);}
  select.value=[...select.options].some(o=>o.value===old)?old:"";
}
function fillInterfaces(){
  const s=state.selectors;if(!s)return;const fw=$("firewall").value;const seen=new Set();
  for(const f of s.firewalls)if(!fw||f.address===fw)for(const i of f.interfaces)seen.add(i);
  fill($("interface"),[...seen].sort().map(i=>[i,i]),true);
}
async function selectors(){
  const r=await fetch(url("/api/selectors",{clients:5000}));if(!r.ok)return;const s=await r.json();state.selectors=s;
  fill($("firewall"),s.firewalls.map(f=>[f.address,f.name?f.address+" "+f.name:f.address]),true);
  fillInterfaces();
  fill($("client"),s.clients.map(c=>[c.address,c.name?c.address+" "+c.name:c.address]),true);
}
function graph(){
  const img=$("graph");const w=Math.max(40,Math.floor($("view").clientWidth));const h=Math.floor(img.clientHeight||300);
  img.src=url("/api/graph.png",Object.assign(filters(),{offset:state.offset,width:w,height:h,t:Date.now()}));
}
function rowsShown(){return Math.max(5,Math.floor((window.innerHeight-$("view").getBoundingClientRect().top)/17)-2);}
async function table(){
  const p=Object.assign(filters(),{view:views[state.view],offset:state.first,limit:rowsShown()});delete p.client;
  const r=await fetch(url("/api/table",p));if(!r.ok)return;const rows=await r.json();state.rows=rows;
  let h="<table><thead><tr><th>N</th><th class=c>Client</th><th class=wide>Name</th><th>%</th><th>Sessions</th><th>Send</th><th>Receive</th><th class=t>"+viewText[state.view]+": %</th></tr></thead><tbody>";
  const esc=t=>String(t).replace(/[&<>"]/g,c=>({"&":"&amp;","<":"&lt;",">":"&gt;",'"':"&quot;"}[c]));
  for(const x of rows)h+="<tr data-client='"+esc(x.client)+"'><td>"+x.rank+"</td><td class=c>"+esc(x.client)+"</td><td class='c wide'>"+esc(x.name||x.group)+"</td><td>"+x.share.toFixed(2)+"</td><td>"+x.open+"/"+x.peak+"</td><td>"+bits(x.sentBits)+"</td><td>"+bits(x.receivedBits)+"</td><td class=t>"+x.top.slice(0,6).map(e=>esc(e.key)+":"+e.share.toFixed(1)+"%").join(" ")+"</td></tr>";
  $("table").innerHTML=h+"</tbody></table>";
}
function bits(n){const u=["","K","M","G","T","P"];let i=0;while(n>=1000&&i<u.length-1){n/=1000;i++;}return(i?n.toFixed(1):String(n))+u[i];}
function show(){
  $("graph").hidden=state.view!==0;$("table").hidden=state.view===0;
  for(const b of $("views").children)b.disabled=Number(b.dataset.v)===state.view;
  if(state.view===0)graph();else table();
}
function pick(client){$("client").value=client;if($("client").value!==client){const o=document.createElement("option");o.value=client;o.textContent=client;$("client").appendChild(o);$("client").value=client;}}
views.forEach((v,i)=>{const b=document.createElement("button");b.textContent=viewText[i];b.dataset.v=i;b.onclick=()=>{state.view=i;state.first=0;show();};$("views").appendChild(b);});
for(const id of ["firewall","interface","client","scale"])$(id).onchange=()=>{if(id==="firewall")fillInterfaces();state.first=0;show();};
$("graph").onload=()=>{$("graph").dataset.shown=$("graph").naturalWidth+"x"+$("graph").naturalHeight;};
$("graph").onclick=()=>{state.view=1;state.first=0;show();};
$("table").onclick=e=>{const tr=e.target.closest("tr");if(!tr)return;
  if(tr.dataset.client){pick(tr.dataset.client);}else if(state.first===0){$("client").value="";}
  state.view=0;show();};
$("view").oncontextmenu=e=>{e.preventDefault();state.view=(state.view+1)%4;state.first=0;show();};
$("view").onkeydown=e=>{
  const g=state.view===0;const page=g?Math.max(0,$("view").clientWidth-40):rowsShown();const line=g?18:1;
  const steps={ArrowLeft:g?line:0,ArrowRight:g?-line:0,ArrowUp:g?0:-line,ArrowDown:g?0:line,PageUp:g?page:-page,PageDown:g?-page:page};
  if(e.key in steps){if(g)state.offset=Math.min(1799,Math.max(0,state.offset+steps[e.key]));else state.first=Math.max(0,state.first+steps[e.key]);}
  else if(e.key==="Home"){if(g)state.offset=1799;else state.first=0;}
  else if(e.key==="End"){if(g)state.offset=0;else state.first=1e9;}
  else return;
  e.preventDefault();show();};
async function tick(){try{await status();show();}catch(e){}}
selectors().then(tick);setInterval(tick,1000);setInterval(()=>selectors().catch(()=>{}),15000);
</script></body></html>
)PAGE";

}  // namespace

// Returns a view of static storage, good for the life of the program, with no copy made. The text
// is the same at every call: the page reads the token and the first view from its own address, and
// an unknown view name gives index -1, which Math.max turns into 0, the graph. In the raw string,
// quotes and backslashes stand for themselves, and it ends at the first )PAGE" in the text, so the
// page must not contain that sequence.
std::string_view PageHtml() {
  // Some steps in the script depend on each other. A change of firewall refills the interfaces
  // before show(), so an interface the new firewall lacks falls back to TOTAL before the next
  // request. pick() adds an option for a client missing from the list, as a select ignores a value
  // it has no option for. The graph offset is held within 0 to 1799: at 1790 a step of 18 gives
  // 1799. The time in the picture's address makes each one new, so the browser does not show a
  // cached picture. An error in tick() is dropped, and the next second tries again.
  return kPage;
}

}  // namespace web
