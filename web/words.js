// What the timeline's entries mean, in plain words for the live view: the driver's named events
// and the actions the control center hands to the hook library (apix/README.md's tables).

const kGestureWords = {
  LeftButton_Down: 'left button pressed',
  LeftButton_Up: 'left button released',
  MiddleButton_Down: 'middle button pressed',
  MiddleButton_Up: 'middle button released',
  RightButton_Down: 'right button pressed',
  RightButton_Up: 'right button released',
  One_Tap: 'one-finger tap',
  Two_Tap: 'two-finger tap',
  Three_Tap: 'three-finger tap',
  RS_Up: 'rock switch up',
  RS_Down: 'rock switch down',
  RS_Left: 'rock switch left',
  RS_Right: 'rock switch right',
  Zoom_In: 'zoom in (fingers apart)',
  Zoom_Out: 'zoom out (fingers together)',
  Rotate_Left: 'rotate left',
  Rotate_Right: 'rotate right',
  SwipePage_Pre: 'three-finger swipe: previous page',
  SwipePage_Next: 'three-finger swipe: next page',
  Cover: 'palm cover',
  Fastkey_Up: 'fast key up',
  Fastkey_Down: 'fast key down',
  Fastkey_Down_Left: 'fast key down-left',
  Fastkey_Down_Right: 'fast key down-right',
  Fastkey_Down_Release: 'fast key released',
  Auto_Scroll_Start: 'auto scroll starts',
  Auto_Scroll_End: 'auto scroll ends',
  Magnifying_Glass_Start: 'magnifier',
};

const kSolvaneWords = {
  Detect_UI: 'the pad is detected',
  Finger1_0: 'one finger',
  Finger1_1: 'one finger (area 1)',
  Finger1_2: 'one finger (area 2)',
  Finger1_3: 'one finger (area 3)',
  Finger2: 'two fingers',
  Finger3: 'three fingers',
  Finger0: 'no finger',
  Button_Left: 'left button',
  Button_Middle: 'middle button',
  Button_Right: 'right button',
  Button_Release: 'buttons released',
  EdgeScroll_V_In: 'finger in the right edge strip',
  EdgeScroll_H_In: 'finger in the bottom edge strip',
  EdgeScroll_Out: 'finger leaves the edge strip',
};

// A named event: {words, kind} where kind is "gesture" (what the user meant), "scroll" (one step
// of a scroll, with its direction and step size) or "state" (what the pad sees).
export function EventWords(name) {
  let m = /^ZYRScroll_([VH])_Scroll_(Up|Down|Left|Right)_(\d+)$/.exec(name);
  if (m) {
    const axis = m[1] === 'V' ? 'vertical' : 'horizontal';
    const direction = m[2].toLowerCase();
    return {kind: 'scroll', axis, direction, step: Number(m[3]), words: `${axis} scroll ${direction}, step ${m[3]}`};
  }
  if (name === 'ZYRScroll_Finish_Two_Finger') {
    return {kind: 'scroll-end', words: 'two-finger scroll ends'};
  }
  if (name === 'ZYRScroll_Finish_Edge') {
    return {kind: 'scroll-end', words: 'edge scroll ends'};
  }
  m = /^ZYRGesture_(.+)$/.exec(name);
  if (m && kGestureWords[m[1]]) {
    const button = /Button_(Down|Up)$/.test(m[1]);
    return {kind: button ? 'button' : 'gesture', words: kGestureWords[m[1]]};
  }
  m = /^ZYRSolvane_(.+)$/.exec(name);
  if (m && kSolvaneWords[m[1]]) {
    return {kind: 'state', words: kSolvaneWords[m[1]]};
  }
  return {kind: 'other', words: name};
}

const kActionWords = {
  0: 'left click',
  1: 'right click',
  2: 'middle click',
  3: 'left double click',
  11: 'arrow key up',
  12: 'arrow key down',
  13: 'arrow key left',
  14: 'arrow key right',
  15: 'Page Up',
  16: 'Page Down',
  17: 'Home',
  18: 'End',
  20: 'the favourites pop-up',
  21: 'show the desktop',
  22: 'minimise the window',
  23: 'maximise the window',
  24: 'restore the window',
  25: 'close the window',
  100: 'zoom out (Ctrl+wheel down)',
  101: 'zoom in (Ctrl+wheel up)',
  200: 'rotate right (Ctrl+.)',
  201: 'rotate left (Ctrl+,)',
  300: 'previous page (Alt+Left)',
  301: 'next page (Alt+Right)',
  310: 'fast key up: maximise the window',
  311: 'fast key down: the task switcher',
  3110: 'the switcher: previous window',
  3111: 'the switcher: next window',
  3112: 'the switcher takes the window',
  400: 'magnifier on or off',
  1124: 'magnify half a level less',
  1125: 'magnify half a level more',
};

function Steps(count) {
  return `${count} step${count === 1 ? '' : 's'}`;
}

// An action handed to the hook library: its code with the path and the two steps.
export function ActionWords(code, path = '', h = 0, v = 0) {
  if (code === 10) {
    return path ? `start the program ${path}` : 'start a program (none given)';
  }
  // Scroll codes: 0x1000 with direction bits only (0x1 up, 0x2 down, 0x4 left, 0x8 right).
  if ((code & ~0xf) === 0x1000 && (code & 0xf) !== 0) {
    const parts = [];
    const up = (code & 1) !== 0;
    const down = (code & 2) !== 0;
    const left = (code & 4) !== 0;
    const right = (code & 8) !== 0;
    if (up !== down) {
      parts.push(`vertical scroll ${up ? 'up' : 'down'}, ${Steps(v)}`);
    }
    if (left !== right) {
      parts.push(`horizontal scroll ${left ? 'left' : 'right'}, ${Steps(h)}`);
    }
    return parts.length ? parts.join(' and ') : 'a scroll whose directions cancel';
  }
  return kActionWords[code] ?? `action ${code} (does nothing)`;
}
