// The link to FlightGear as the page shows it: its state and address, and
// the host variables it drives, whose controls are read-only while it is
// connected. gaugehost reconnects by itself when FlightGear restarts; the
// page only shows what it says.
"use strict";

// The link's state from the last event (null: gaugehost has no link).
let link = null;

const LINK_TEXT = {
  waiting: (address) => `waiting for FlightGear at ${address}`,
  connected: (address) => `connected to FlightGear at ${address}`,
  lost: (address) => `lost FlightGear at ${address}: reconnects when it runs again`,
};

function showLink(next) {
  link = next ?? null;
  const card = document.getElementById("link-card");
  card.hidden = link === null;
  if (!link) return;
  const line = document.getElementById("link-state");
  line.dataset.state = link.state;
  line.textContent = (LINK_TEXT[link.state] ?? LINK_TEXT.waiting)(link.address);
}

// Whether FlightGear drives the token now: its row read-only, and marked.
function showDriven(row, token) {
  const driven = link !== null && link.state === "connected" && link.driven.includes(token);
  row.classList.toggle("driven", driven);
  for (const input of row.querySelectorAll("input")) {
    input.disabled = driven;
    input.title = driven ? "FlightGear drives it while connected" : "";
  }
  return driven;
}
