// The page on a tablet: the gauges worked by touch and pen, and the panel
// view (the panel alone, filling the screen). The mouse keeps panel.js's own
// handlers; touch and pen come here as pointer events, and the mouse events
// a browser makes up from them are left out there. Uses panel.js's view, $,
// press, release, rootPoint and placeGauges.
"use strict";

// A second finger this soon after the first turns a touch into a right
// click; until then the first finger's press waits (a tap shorter than this
// is pressed and let go at once).
const SECOND_FINGER_MS = 100;
const tablet = {
  // The touch working a gauge: the first finger's pointer id, the gauge and
  // its root-bitmap point, the button pressed ("" while the press waits for a
  // second finger), the wait's timer and the fingers that end it.
  gesture: null,
  lastPointer: "mouse", // the pointerType of the latest pointer event
};

// Whether a mouse event stands for a touch or a pen rather than a mouse. A
// mouse's own events follow pointer events of the mouse; those a browser
// makes up for a touch or a pen follow that one's (a mouse used right after
// a finger is a mouse).
function mouseFromTouch(event) {
  return event.sourceCapabilities?.firesTouchEvents === true || tablet.lastPointer !== "mouse";
}

// The touch's press: the waiting is over.
function pressGesture(gesture, button) {
  clearTimeout(gesture.timer);
  gesture.button = button;
  press(gesture.info, gesture.point, button);
}

// The touch is over: lifted, cancelled by the browser, or gone off its gauge
// (which lets go, as leaving it does with the mouse). A press still waiting
// is made first, so that a quick tap is a click; a cancelled touch (taken by
// the browser or the system) clicks nothing.
function endGesture(cancelled = false) {
  const gesture = tablet.gesture;
  if (!gesture) return;
  clearTimeout(gesture.timer);
  if (gesture.button === "" && !cancelled) pressGesture(gesture, "left");
  tablet.gesture = null;
  release();
}

// A finger or pen put down: on a gauge it starts a press there (one gauge at
// a time); a second finger while the first one's press waits makes it a right
// click at the first one's point. A pen presses at once, its barrel button
// being the right one.
function pointerDown(event) {
  if (event.pointerType === "mouse") return;
  const gesture = tablet.gesture;
  if (gesture) {
    event.preventDefault();
    if (gesture.button === "" && event.pointerType === "touch") {
      gesture.fingers.add(event.pointerId);
      pressGesture(gesture, "right");
    }
    return;
  }
  const img = event.target instanceof Element ? event.target.closest("img.gauge") : null;
  const gauge = img && view.gauges.find((g) => g.img === img);
  if (!gauge || view.editing) return; // edit mode has the pointer (editor.js)
  event.preventDefault();
  tablet.gesture = {
    pointerId: event.pointerId,
    img,
    info: gauge.info,
    point: rootPoint(event, gauge.info, img),
    button: "",
    timer: 0,
    fingers: new Set([event.pointerId]),
  };
  if (event.pointerType === "pen") {
    pressGesture(tablet.gesture, event.button === 2 ? "right" : "left");
  } else {
    const started = tablet.gesture;
    started.timer = setTimeout(() => pressGesture(started, "left"), SECOND_FINGER_MS);
  }
}

function pointerMove(event) {
  if (event.pointerType === "mouse") return;
  const gesture = tablet.gesture;
  if (!gesture || event.pointerId !== gesture.pointerId) return;
  const box = gesture.img.getBoundingClientRect();
  if (event.clientX < box.left || event.clientX >= box.right ||
      event.clientY < box.top || event.clientY >= box.bottom) endGesture();
}

function pointerUp(event) {
  if (event.pointerType === "mouse") return;
  if (tablet.gesture?.fingers.has(event.pointerId)) endGesture(event.type === "pointercancel");
}

// While a gauge is pressed nothing scrolls, zooms or selects, whatever the
// other fingers do: a touch that starts on a gauge never does (touch-action
// in panel.css), and where a browser lets a later finger do it, its moves are
// refused here.
function wireTouch() {
  for (const type of ["pointerover", "pointerdown", "pointermove", "pointerup", "pointercancel"]) {
    window.addEventListener(type, (event) => { tablet.lastPointer = event.pointerType; }, true);
  }
  document.addEventListener("pointerdown", pointerDown, true);
  window.addEventListener("pointermove", pointerMove, true);
  window.addEventListener("pointerup", pointerUp, true);
  window.addEventListener("pointercancel", pointerUp, true);
  document.addEventListener("touchmove", (event) => {
    if (tablet.gesture) event.preventDefault();
  }, { passive: false });
  document.addEventListener("selectstart", (event) => {
    if (tablet.gesture) event.preventDefault();
  });
}

// --- the panel view --------------------------------------------------------------

// The panel alone under the bar, without the side cards and the trace; the
// address says so (?view=panel), so that a tablet can keep it as a bookmark.
// Edit mode, whose card is at the side, ends.
function setPanelView(on) {
  document.body.classList.toggle("panel-view", on);
  const toggle = $("view-toggle");
  toggle.setAttribute("aria-pressed", String(on));
  toggle.textContent = on ? "Leave panel view" : "Panel view";
  const address = new URL(location.href);
  if (on) address.searchParams.set("view", "panel");
  else address.searchParams.delete("view");
  if (address.href !== location.href) history.replaceState(null, "", address);
  if (on && view.editing) $("edit-toggle").click();
  showFullScreen();
  placeGauges();
}

// Full screen, where the browser allows it: a button press may ask for it, a
// bookmark opened may not, so the panel view offers it while not in it.
function fullScreenElement() { return document.fullscreenElement ?? document.webkitFullscreenElement; }
function showFullScreen() {
  const root = document.documentElement;
  $("full-screen").hidden = !document.body.classList.contains("panel-view") ||
    !(root.requestFullscreen ?? root.webkitRequestFullscreen) || Boolean(fullScreenElement());
}
function enterFullScreen() {
  const root = document.documentElement;
  Promise.resolve((root.requestFullscreen ?? root.webkitRequestFullscreen).call(root)).catch(() => {});
}

function wirePanelView() {
  $("view-toggle").addEventListener("click", () => {
    const on = !document.body.classList.contains("panel-view");
    setPanelView(on);
    if (on) enterFullScreen();
    else if (fullScreenElement()) {
      Promise.resolve((document.exitFullscreen ?? document.webkitExitFullscreen).call(document)).catch(() => {});
    }
  });
  $("full-screen").addEventListener("click", enterFullScreen);
  document.addEventListener("fullscreenchange", showFullScreen);
  document.addEventListener("webkitfullscreenchange", showFullScreen);
  setPanelView(new URLSearchParams(location.search).get("view") === "panel");
}

wireTouch();
wirePanelView();
