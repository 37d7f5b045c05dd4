// Snapping in edit mode: a dragged edge snaps to the window's edges and to
// those of the window's other gauges, and a guide line shows each edge it
// snapped to while the drag goes on. Alt held drops snapping.
"use strict";

const SNAP = 6; // window units within which an edge snaps to another

// The edges of window `window` that the gauges `moving` (names) snap to;
// `on` false snaps to none. span() snaps, show() draws what was snapped to.
class Snapper {
  constructor(window, moving, on) {
    this.window = window;
    this.on = on;
    this.guides = { x: [], y: [] };
    const win = view.windows[window].info;
    this.edges = { x: [0, win.width], y: [0, win.height] };
    for (const { info, unplaced } of editItems()) {
      if (unplaced || info.window !== window || moving.has(info.name)) continue;
      this.edges.x.push(info.x, info.x + info.width);
      this.edges.y.push(info.y, info.y + info.height);
    }
  }

  // The span [start, start + size) along `axis` ("x" or "y") with one of its
  // ends on the nearest edge within SNAP units, else as it is.
  span(start, size, axis) {
    if (!this.on) return start;
    let best = start, distance = SNAP + 1, guide = null;
    for (const edge of this.edges[axis]) {
      for (const candidate of [edge, edge - size]) {
        const d = Math.abs(candidate - start);
        if (d < distance) { distance = d; best = candidate; guide = edge; }
      }
    }
    if (guide !== null) this.guides[axis].push(guide);
    return best;
  }

  // The guides of the edges snapped to, in the window, in place of any before.
  show() {
    hideGuides();
    const { element, info } = view.windows[this.window];
    const s = view.scale;
    for (const axis of ["x", "y"]) {
      for (const at of this.guides[axis]) {
        const line = document.createElement("div");
        line.className = `snap-guide snap-${axis}`;
        if (axis === "x") Object.assign(line.style, { left: `${at * s}px`, top: "0", height: `${info.height * s}px` });
        else Object.assign(line.style, { top: `${at * s}px`, left: "0", width: `${info.width * s}px` });
        element.append(line);
      }
    }
  }
}

function hideGuides() {
  for (const line of document.querySelectorAll(".snap-guide")) line.remove();
}
