// Sends the chosen files one after another, each as an upload the PC can take
// up again where it stopped, and says in plain words what is happening.
(function () {
var form = document.getElementById('up');
var input = document.getElementById('file');
var list = document.getElementById('queue');
var quit = document.getElementById('quit');
var go = document.getElementById('send');
var tiles = document.querySelector('.tiles');
var opener = document.querySelector('.tiles a[href="/openRep"]');
var ASK_STOP = 'Stop Brindleway on the PC? Nobody can send files until it is started again.';
// Without what the uploader needs, the page works as it does without script:
// the stop link leads to the settings page, which asks first.
if (!form || !window.FormData || !window.DOMParser || !window.fetch || !window.Promise || !window.TextEncoder) {
  return;
}

// Pieces of 16 MiB. Each piece is one request: one access-log line and one
// transfer on the PC's console. The PC keeps every byte that arrived whole
// even when a piece is cut, so the piece size bounds only what one request
// costs, never what a lost connection costs. 16 MiB keeps a 4 GB film to some
// 250 requests and log lines, while a phone on a slow link (2 MB/s) still
// ends a piece in about eight seconds, so the console shows each transfer
// move and end rather than one bar standing for many minutes.
var PIECE = 16 * 1024 * 1024;
// A folder's file up to this size goes in one request that creates the upload
// with its whole body: a folder of many small files would otherwise cost two
// requests a file, and a file this small is simply sent again after a cut.
var ONE_REQUEST_MAX = 1024 * 1024;
// No upload progress for this long while bytes remain: the link is taken as lost.
var STALL_MS = 5000;
// Every byte of a piece is out: the PC writes it (after the last piece it also
// flushes the whole file to its disk) and answers within this time.
var ANSWER_MS = 60000;
// A lost connection is tried this many times, after pauses of 1, 2, 4, 8 s and
// then PAUSE_MAX_S each, before the visitor is asked.
var TRIES = 8;
var PAUSE_MAX_S = 15;
// The PC reads no request header longer than this.
var HEADER_MAX = 255;
// What a file says when the PC keeps no more unfinished files and it goes whole.
var WHOLE = 'in one go: it cannot resume';
var STOP_KEY = 'bw-stopped';
var SAVED = 'bw-upload:';
var ATTR_CHARS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$&+-.^_`|~';

var items = [];
var busy = false;
var halted = false;
var lock = null;
var current = null;
var note = null;
var pick = document.createElement('button');

// The pictures of the states are drawn here, from the site's own drawings, so
// that what is said when the PC is gone needs nothing from it.
var ART = {
  done: '<svg viewBox="4 12 88 72"><path d="M8 22a6 6 0 0 1 6-6h20l8 8h38a6 6 0 0 1 6 6v42a6 6 0 0 1-6 6h-66a6 6 0 0 1-6-6z" fill="#2a8c7c" stroke="#1d3b37" stroke-width="4" stroke-linejoin="round"/><path d="M8 34h78v38a6 6 0 0 1-6 6h-66a6 6 0 0 1-6-6z" fill="#f0a830" stroke="#1d3b37" stroke-width="4" stroke-linejoin="round"/><circle cx="70" cy="68" r="20" fill="#2e9a5a" stroke="#1d3b37" stroke-width="4"/><path d="M61 68l6 6l12-12" fill="none" stroke="#ffffff" stroke-width="6" stroke-linecap="round" stroke-linejoin="round"/></svg>',
  fail: '<svg viewBox="10 6 124 124"><circle cx="72" cy="68" r="58" fill="#d8483b" stroke="#1d3b37" stroke-width="5"/><circle cx="72" cy="68" r="46" fill="none" stroke="#ffffff" stroke-width="3" opacity=".35"/><path d="M52 48L92 88M92 48L52 88" fill="none" stroke="#ffffff" stroke-width="12" stroke-linecap="round"/></svg>',
  stop: '<svg viewBox="2 2 92 92"><circle cx="48" cy="48" r="42" fill="#fbe1dc" stroke="#1d3b37" stroke-width="4"/><path d="M34 33A21 21 0 1 0 62 33" fill="none" stroke="#d8483b" stroke-width="8" stroke-linecap="round"/><path d="M48 24V48" stroke="#d8483b" stroke-width="8" stroke-linecap="round"/></svg>',
  open: '<svg viewBox="2 10 92 76"><path d="M10 24a6 6 0 0 1 6-6h20l8 8h36a6 6 0 0 1 6 6v44a6 6 0 0 1-6 6h-64a6 6 0 0 1-6-6z" fill="#2a8c7c" stroke="#1d3b37" stroke-width="4" stroke-linejoin="round"/><rect x="22" y="16" width="46" height="44" rx="3" fill="#ffffff" stroke="#1d3b37" stroke-width="3" transform="rotate(-8 45 38)"/><path d="M30 30h26M30 38h20" stroke="#a8dccf" stroke-width="4" stroke-linecap="round" transform="rotate(-8 45 38)"/><path d="M6 42a4 4 0 0 1 4-5h72a4 4 0 0 1 4 5l-6 34a6 6 0 0 1-6 6h-60a6 6 0 0 1-6-6z" fill="#f0a830" stroke="#1d3b37" stroke-width="4" stroke-linejoin="round"/></svg>'
};
// The dark pictures swap these colours, as the site's dark PNGs do.
var DARK_ART = [['#1d3b37', '#e4f2ee'], ['#2a8c7c', '#4fc3ad'], ['#a8dccf', '#2b6a60'], ['#f0a830', '#f2b84b'],
  ['#ffffff', '#22312e'], ['#2e9a5a', '#5fd08e'], ['#d8483b', '#ff7a6b'], ['#fbe1dc', '#4a2420']];
var scheme = document.querySelector('meta[name=color-scheme]');
if (scheme && scheme.content === 'dark') {
  Object.keys(ART).forEach(function (k) {
    DARK_ART.forEach(function (pair) { ART[k] = ART[k].split(pair[0]).join(pair[1]); });
  });
}
function art(name) {
  var box = document.createElement('span');
  box.className = 'art';
  box.setAttribute('aria-hidden', 'true');
  box.innerHTML = ART[name];
  return box;
}

function bytes(n) {
  var units = ['bytes', 'KB', 'MB', 'GB', 'TB'];
  var i = 0;
  while (n >= 1000 && i < 4) { n /= 1000; i++; }
  return (i ? n.toFixed(n < 10 ? 2 : 1) : n) + ' ' + units[i];
}
function seconds(s) {
  s = Math.ceil(s);
  return s < 60 ? s + ' s' : Math.floor(s / 60) + ' min ' + (s % 60) + ' s';
}
function percent(it, n) {
  return it.file.size ? Math.floor(n * 100 / it.file.size) : 0;
}

// A name from outside as the page shows it: what would hide or reorder the
// text around it, or act as a control, is written as what it is ("<U+202E>"),
// and the name sits in a <bdi>, isolated from what surrounds it.
var HIDDEN = new RegExp('[\\u0000-\\u001f\\u007f-\\u009f\\u061c\\u200b-\\u200f\\u2028-\\u202e\\u2060-\\u2069\\ufeff]', 'g');
function visible(name) {
  return String(name).replace(HIDDEN, function (c) {
    return '<U+' + ('000' + c.charCodeAt(0).toString(16).toUpperCase()).slice(-4) + '>';
  });
}
function isolated(name) {
  var b = document.createElement('bdi');
  b.textContent = visible(name);
  return b;
}

// What a screen reader hears: a file's start, its quarters and its end, in a
// small live region of its own; the list itself is not live, so its
// progress ticks are not read out.
var voice = document.createElement('p');
voice.className = 'voice';
voice.setAttribute('aria-live', 'polite');
form.appendChild(voice);
function announce(text) {
  voice.textContent = text;
}
function announceQuarter(it, pct) {
  var quarter = Math.floor(pct / 25);
  if (quarter > 0 && quarter < 4 && quarter > (it.quarter || 0)) {
    it.quarter = quarter;
    announce(visible(it.file.name) + ': ' + quarter * 25 + '% sent');
  }
}

// The room the PC says it has, in the words of a refusal for want of it.
var MAX_SIZE = new RegExp('max-size=(\\d+)');
function noRoom(it, free) {
  return 'There is not room for this file on the PC: ' + bytes(free) + ' free, ' + bytes(it.file.size) + ' needed.';
}
function roomOf(xhr) {
  var m = MAX_SIZE.exec(header(xhr, 'Upload-Limit'));
  return m ? parseInt(m[1], 10) : -1;
}

// The name as the PC reads it: UTF-8, every byte outside the few that may
// stand for themselves written as %XX.
function disposition(name) {
  var utf8 = new TextEncoder().encode(name);
  var out = "attachment; filename*=UTF-8''";
  for (var i = 0; i < utf8.length; i++) {
    var c = String.fromCharCode(utf8[i]);
    if (utf8[i] < 128 && ATTR_CHARS.indexOf(c) >= 0) out += c;
    else out += '%' + (utf8[i] < 16 ? '0' : '') + utf8[i].toString(16).toUpperCase();
  }
  return out;
}

// Where each unfinished upload lives on the PC, kept across reloads, keyed by
// what tells the same file apart when it is picked again.
function savedUrl(it) {
  try {
    var url = localStorage.getItem(it.key);
    return url && url.indexOf('/upload/') === 0 ? url : null;
  } catch (e) { return null; }
}
function remember(it) {
  try { localStorage.setItem(it.key, it.url); } catch (e) {}
}
function forget(it) {
  try { localStorage.removeItem(it.key); } catch (e) {}
}

// A folder's file that arrived is remembered until its batch ends, so the
// folder picked again after a reload goes on with the files still missing.
function markDone(it) {
  try { localStorage.setItem(it.key, 'done'); } catch (e) {}
}

function doneBefore(it) {
  try { return localStorage.getItem(it.key) === 'done'; } catch (e) { return false; }
}

function status(it, text, extra) {
  it.qs.textContent = text;
  if (extra) it.qs.appendChild(extra);
}
function line(it, icon, parts) {
  var span = document.createElement('span');
  span.append.apply(span, parts);
  status(it, '', icon ? art(icon) : null);
  it.qs.appendChild(span);
}
// The one control beside a file's name: remove it while it waits, cancel it
// while it is sent.
function control(it) {
  var label = { ready: 'Remove', failed: 'Remove', cancelled: 'Remove', sending: 'Cancel', waiting: 'Cancel' }[it.state];
  it.ctl.hidden = !label || halted;
  if (label) {
    it.ctl.textContent = label;
    it.ctl.setAttribute('aria-label', label + ' ' + visible(it.file.name));
  }
}
function setState(it, state, look) {
  it.state = state;
  it.li.className = look || '';
  control(it);
  if (it.batch) tally(it.batch);
}

function add(files) {
  if (halted) return;
  for (var i = 0; i < files.length; i++) {
    var it = { file: files[i], gen: 0, tries: 0, url: null, offset: 0, xhr: null, wake: null };
    it.key = SAVED + it.file.name + ':' + it.file.size + ':' + it.file.lastModified;
    // The PC refuses longer header values; such a file goes as the plain form
    // sends it, which cannot be taken up again but arrives all the same.
    it.resumable = disposition(it.file.name).length <= HEADER_MAX;
    it.li = document.createElement('li');
    var head = document.createElement('div');
    head.className = 'qh';
    var name = document.createElement('div');
    name.className = 'qn';
    name.append(isolated(it.file.name), ' (' + bytes(it.file.size) + ')');
    it.ctl = document.createElement('button');
    it.ctl.type = 'button';
    it.ctl.className = 'qx';
    it.ctl.addEventListener('click', drop.bind(null, it));
    head.append(name, it.ctl);
    it.bar = document.createElement('progress');
    it.bar.max = 100;
    it.bar.value = 0;
    it.bar.setAttribute('aria-label', visible(it.file.name));
    it.qs = document.createElement('div');
    it.qs.className = 'qs';
    it.li.append(head, it.bar, it.qs);
    list.appendChild(it.li);
    setState(it, 'ready');
    status(it, 'Ready to send');
    items.push(it);
    if (it.resumable) peek(it);
  }
}
// A file picked again after a reload may be partly on the PC already: ask at
// once how much, so the page does not say "Ready to send" for it.
function peek(it) {
  var url = savedUrl(it);
  if (!url) return;
  // Sending waits for this answer: a HEAD behind a running append would end it.
  it.peeking = ask(null, 'HEAD', url, {}, 15000).then(function (head) {
    it.peeking = null;
    if (!head || it.state !== 'ready' || items.indexOf(it) < 0) return;
    if (head.status === 404) {
      forget(it);
    } else if (head.status === 204 && header(head, 'Upload-Complete') === '?1') {
      forget(it);
      already(it);
    } else if (head.status === 204 && offsetOf(head) > 0) {
      it.url = url;
      it.offset = offsetOf(head);
      it.bar.value = percent(it, it.offset);
      status(it, percent(it, it.offset) + '% on the PC · Send goes on from there');
    }
  });
}
function drop(it) {
  if (it.state === 'sending' || it.state === 'waiting') return cancel(it);
  items.splice(items.indexOf(it), 1);
  it.li.remove();
  go.focus();
}
// Ends whatever the file is waiting for; its run sees the new generation and
// gives way.
function halt(it) {
  it.gen++;
  // A creation already on its way is left to answer, so the upload it makes
  // can be cancelled in turn instead of staying on the PC unknown.
  if (it.xhr && !it.creating) it.xhr.abort();
  if (it.wake) it.wake();
}
function cancel(it) {
  var url = it.url || (it.resumable ? savedUrl(it) : null);
  halt(it);
  forget(it);
  it.url = null;
  it.tries = 0;
  setState(it, 'cancelled', 'off');
  it.bar.value = 0;
  status(it, 'Cancelled.');
  if (url) ask(null, 'DELETE', url, {}, 10000).then(function (xhr) {
    if (xhr && (xhr.status === 204 || xhr.status === 404) && it.state === 'cancelled') status(it, 'Cancelled. Nothing of it is kept on the PC.');
  });
}

async function keepAwake() {
  try {
    if (!lock && navigator.wakeLock) {
      lock = await navigator.wakeLock.request('screen');
      lock.addEventListener('release', function () { lock = null; });
      // The files may all have gone while the lock was being granted.
      if (!busy) lock.release();
    }
  } catch (e) { lock = null; }
}
// The button rests while files are on their way; files chosen meanwhile join
// the queue and follow them.
function sending(on) {
  go.disabled = on || halted;
  go.lastElementChild.textContent = on ? 'Sending…' : 'Send';
}
// Files of a folder go up to four at once: the PC flushes each file to its
// disk before it answers, and flushes side by side cost little more than one.
var LANES = 3;
var lanes = 0;
function lane(it) {
  lanes++;
  var gen = ++it.gen;
  setState(it, 'sending');
  it.rate = 0;
  it.resumedAt = -1;
  status(it, '0% sent');
  carry(it, gen).then(function () {
    lanes--;
    if (!current) next();
    else companions();
  });
}
function companions() {
  while (!halted && lanes < LANES) {
    var it = items.find(function (x) { return x.state === 'ready' && x.batch && x.resumable && x !== current; });
    if (!it) return;
    lane(it);
  }
}
function next() {
  var it = items.find(function (x) { return x.state === 'ready'; });
  if ((!it || halted) && lanes && !halted) {
    current = null;
    return;
  }
  if (!it || halted) {
    busy = false;
    current = null;
    sending(false);
    if (lock) lock.release();
    return;
  }
  busy = true;
  current = it;
  sending(true);
  keepAwake();
  var gen = ++it.gen;
  setState(it, 'sending');
  it.rate = 0;
  it.resumedAt = -1;
  it.quarter = 0;
  startRun(it, 0);
  status(it, '0% sent');
  announce('Sending ' + visible(it.file.name));
  (it.resumable ? carry(it, gen) : sendForm(it, gen)).then(function () {
    if (current === it) next();
  });
  if (it.batch) companions();
}

// One request of the few small ones; resolves with the XHR answered, or null
// when no answer came.
function ask(it, method, url, headers, timeout) {
  return new Promise(function (resolve) {
    var xhr = new XMLHttpRequest();
    xhr.open(method, url);
    Object.keys(headers).forEach(function (k) { xhr.setRequestHeader(k, headers[k]); });
    xhr.timeout = timeout;
    xhr.onload = function () { resolve(xhr); };
    xhr.onerror = xhr.onabort = xhr.ontimeout = function () { resolve(null); };
    if (it) it.xhr = xhr;
    xhr.send();
  });
}
function header(xhr, name) {
  return xhr.getResponseHeader(name) || '';
}
function offsetOf(xhr) {
  var n = parseInt(header(xhr, 'Upload-Offset'), 10);
  return n >= 0 ? n : -1;
}

// The whole life of one file: where it stands on the PC, then its pieces,
// until it is stored or cannot be.
async function carry(it, gen) {
  var live = function () { return it.gen === gen; };
  var known = false;
  if (it.peeking) await it.peeking;
  if (!live()) return;
  it.url = it.url || savedUrl(it);
  for (;;) {
    if (it.url && !known) {
      var head = await ask(it, 'HEAD', it.url, {}, 15000);
      if (!live()) return;
      if (head && head.status === 404) {
        forget(it);
        it.url = null;
        it.offset = 0;
      } else if (head && head.status === 204 && header(head, 'Upload-Complete') === '?1') {
        forget(it);
        return already(it);
      } else if (head && head.status === 204 && offsetOf(head) >= 0) {
        if (offsetOf(head) > it.offset) it.tries = 0;
        it.offset = offsetOf(head);
        known = true;
        resuming(it);
      } else {
        if (!(await lost(it, gen))) return;
        continue;
      }
    }
    var answered = null;
    if (!it.url && it.batch && !it.triedWhole && it.file.size <= ONE_REQUEST_MAX) {
      it.triedWhole = true;
      var whole = await sendBody(it, gen, 'POST', '/upload', oneRequestHeaders(it), 0);
      if (!live()) return;
      if (whole && whole.status === 200) return stored(it, whole);
      // A refusal, or a PC too busy to keep it, answers as a creation would;
      // after a cut or a failure the file is sent the usual way.
      if (whole && (whole.status < 500 || whole.status === 503)) answered = whole;
      it.offset = 0;
    }
    if (!it.url) {
      it.creating = true;
      var made = answered || await ask(it, 'POST', '/upload', creationHeaders(it), 15000);
      it.creating = false;
      if (!live()) {
        if (!halted && made && made.status === 201 && header(made, 'Location')) {
          ask(null, 'DELETE', new URL(header(made, 'Location'), location.href).pathname, {}, 10000);
        }
        return;
      }
      if (made && made.status === 201 && header(made, 'Location')) {
        it.whole = false;
        it.url = new URL(header(made, 'Location'), location.href).pathname;
        it.offset = Math.max(offsetOf(made), 0);
        known = true;
        remember(it);
        resuming(it);
      } else if (made && (made.status === 400 || made.status === 409) && header(made, 'Upload-Refusal')) {
        return failed(it, 'The PC cannot store it here: ' + header(made, 'Upload-Refusal') + '.', false);
      } else if (made && made.status === 400) {
        return failed(it, 'This name cannot be stored on the PC.', false);
      } else if (made && made.status === 413) {
        return failed(it, roomOf(made) >= 0 ? noRoom(it, roomOf(made)) : 'There is not room for this file on the PC.', false);
      } else if (made && (made.status === 429 || made.status === 503)) {
        // The PC keeps no more unfinished files for now: this one goes whole,
        // as the plain form sends it (a folder's file with its path and the
        // batch's token, so it lands beside the others).
        it.whole = true;
        status(it, 'Sending it ' + WHOLE);
        return sendForm(it, gen);
      } else if (made && made.status < 500) {
        return failed(it, 'The PC refused this file.', true);
      } else {
        if (!(await lost(it, gen))) return;
        continue;
      }
    }
    var from = it.offset;
    var answer = await piece(it, gen);
    if (!live()) return;
    var code = answer ? answer.status : 0;
    if (code === 200) {
      forget(it);
      return stored(it, answer);
    } else if (code === 204) {
      it.offset = offsetOf(answer) >= 0 ? offsetOf(answer) : Math.min(it.file.size, from + PIECE);
      it.tries = 0;
    } else if (code === 409 && offsetOf(answer) >= 0) {
      // The PC holds a different count than this page thought: go on from it.
      it.offset = offsetOf(answer);
      if (++it.tries > TRIES) return gaveUp(it);
    } else if (code === 404) {
      // The PC no longer has it (expired or removed): the file starts anew.
      forget(it);
      it.url = null;
      it.offset = 0;
      if (++it.tries > TRIES) return gaveUp(it);
    } else if (code === 507) {
      discard(it);
      return failed(it, "The PC's disk is full.", false);
    } else if (code === 400 || code === 415) {
      discard(it);
      return failed(it, 'The PC refused this file.', true);
    } else {
      // Cut off, stalled, or an error on the PC's side: what arrived is kept there.
      known = false;
      if (!(await lost(it, gen))) return;
    }
  }
}
function discard(it) {
  if (it.url) ask(null, 'DELETE', it.url, {}, 10000);
  forget(it);
  it.url = null;
  it.offset = 0;
}

// Sends the piece at it.offset; resolves with the answered XHR, or null when
// the connection failed, timed out or stood still.
function piece(it, gen) {
  var end = Math.min(it.file.size, it.offset + PIECE);
  return sendBody(it, gen, 'PATCH', it.url, {
    'Content-Type': 'application/partial-upload',
    'Upload-Offset': String(it.offset),
    'Upload-Complete': end === it.file.size ? '?1' : '?0'
  }, it.offset);
}

// Sends the file from start, at most PIECE bytes of it, with the fields
// given: a send that stands still is cut.
function sendBody(it, gen, method, url, fields, start) {
  return new Promise(function (resolve) {
    var end = Math.min(it.file.size, start + PIECE);
    var xhr = new XMLHttpRequest();
    var watch = 0;
    var quiet = function (ms) {
      clearTimeout(watch);
      watch = setTimeout(function () { xhr.abort(); }, ms);
    };
    var settle = function (value) {
      clearTimeout(watch);
      resolve(value);
    };
    xhr.open(method, url);
    Object.keys(fields).forEach(function (k) { xhr.setRequestHeader(k, fields[k]); });
    xhr.upload.onprogress = function (e) {
      quiet(e.loaded >= end - start ? ANSWER_MS : STALL_MS);
      if (it.gen === gen) progress(it, start + Math.min(e.loaded, end - start));
    };
    xhr.upload.onload = function () { quiet(ANSWER_MS); };
    xhr.onload = function () { settle(xhr); };
    xhr.onerror = xhr.onabort = xhr.ontimeout = function () { settle(null); };
    it.xhr = xhr;
    quiet(STALL_MS);
    xhr.send(it.file.slice(start, end));
  });
}

// A run: the sending of a file from where it stood when this page started or
// took it up again. Its speed is this run's bytes over this run's time, as
// the PC's console measures its own: bytes the PC had before a resume are not
// counted, so they cannot make the speed look faster than the link.
function startRun(it, from) {
  it.runTime = Date.now();
  it.runFrom = from;
  it.rate = 0;
}
function progress(it, sent) {
  var now = Date.now();
  // Under half a second a few buffered bytes would pass for a speed.
  if (it.runTime && now - it.runTime >= 500) it.rate = (sent - it.runFrom) * 1000 / (now - it.runTime);
  var pct = percent(it, sent);
  it.sent = sent;
  if (it.batch) tally(it.batch);
  it.bar.value = pct;
  announceQuarter(it, pct);
  var text = pct + '% sent';
  if (sent >= it.file.size) text = '100% sent, the PC is saving it';
  else if (it.rate > 0) text += ' · ' + bytes(it.rate) + '/s · ' + seconds((it.file.size - sent) / it.rate) + ' left';
  else if (it.resumedAt >= 0) text = 'Part of it is on the PC: resuming at ' + it.resumedAt + '%';
  if (it.whole && sent < it.file.size) text += ' · ' + WHOLE;
  status(it, text);
}
// The PC answers again, or was asked where a file picked again stands.
function resuming(it) {
  if (it.state === 'waiting') setState(it, 'sending');
  startRun(it, it.offset);
  it.bar.value = percent(it, it.offset);
  it.quarter = Math.floor(percent(it, it.offset) / 25);
  it.resumedAt = it.offset > 0 ? percent(it, it.offset) : -1;
  status(it, it.offset > 0 ? 'Part of it is on the PC: resuming at ' + it.resumedAt + '%' : '0% sent');
}

// A lost connection: say so, wait, and tell the caller whether to go on.
async function lost(it, gen) {
  if (++it.tries > TRIES) {
    gaveUp(it);
    return false;
  }
  setState(it, 'waiting', 'wait');
  it.rate = 0;
  it.runTime = 0;
  status(it, 'Connection lost, waiting to go on…');
  var pause = Math.min(Math.pow(2, it.tries - 1), PAUSE_MAX_S) * 1000;
  await new Promise(function (resume) {
    var timer = 0;
    var end = function () {
      clearTimeout(timer);
      window.removeEventListener('online', end);
      it.wake = null;
      resume();
    };
    timer = setTimeout(end, pause);
    // A phone back on its network need not wait out the whole pause.
    window.addEventListener('online', end);
    it.wake = end;
  });
  return it.gen === gen;
}
// A program stopped on the PC itself looks to the page like a lost network:
// both fail the same way, so the words name both.
function gaveUp(it) {
  failed(it, "The PC does not answer: Brindleway may have been stopped there, or this device is off the PC's network. Retry once it is back.", true);
}

function already(it) {
  setState(it, 'done', 'done');
  it.bar.value = 100;
  line(it, 'done', ['Already on the PC: it was sent before.']);
  announce(visible(it.file.name) + ': already on the PC');
}
function stored(it, xhr) {
  if (it.batch) markDone(it);
  var doc = new DOMParser().parseFromString(xhr.responseText, 'text/html');
  var name = doc.getElementById('stored-name');
  var speed = doc.getElementById('speed');
  var b = document.createElement('b');
  setState(it, 'done', 'done');
  it.bar.value = 100;
  announce(visible(it.file.name) + ': stored on the PC');
  if (!name || !name.textContent) return line(it, 'done', ['Stored on the PC']);
  b.className = 'stored-as';
  b.appendChild(isolated(name.textContent));
  line(it, 'done', ['Stored as ', b, speed && speed.textContent ? ' · ' + speed.textContent : '']);
}
function failed(it, why, retry) {
  var parts = [why];
  setState(it, 'failed', 'fail');
  announce(visible(it.file.name) + ': not sent. ' + why);
  if (retry) {
    var again = document.createElement('button');
    again.type = 'button';
    again.className = 'again';
    again.textContent = 'Retry';
    again.addEventListener('click', function () {
      it.tries = 0;
      setState(it, 'ready');
      status(it, 'Ready to send');
      if (!busy) next();
    });
    parts.push(' ', again);
  }
  line(it, 'fail', parts);
}

// One multipart request, as the plain form sends: for a file the PC keeps no
// unfinished upload of. A folder's file names its path and its batch, and may
// be refused for its path as a creation is.
function sendForm(it, gen) {
  return new Promise(function (resolve) {
    var xhr = new XMLHttpRequest();
    var data = new FormData();
    data.append('file', it.file, it.path || it.file.name);
    xhr.upload.onprogress = function (e) {
      if (e.lengthComputable && e.total && it.gen === gen) progress(it, Math.floor(e.loaded * it.file.size / e.total));
    };
    xhr.onload = function () {
      if (it.gen !== gen) return resolve();
      var doc = xhr.responseText ? new DOMParser().parseFromString(xhr.responseText, 'text/html') : null;
      var name = xhr.status === 200 && doc && doc.getElementById('stored-name');
      var room = doc && doc.getElementById('no-room');
      if (name && name.textContent) stored(it, xhr);
      else if (room && room.textContent) failed(it, room.textContent, false);
      else if (xhr.status === 413 || xhr.status === 507) failed(it, "The PC's disk is full.", false);
      else if ((xhr.status === 400 || xhr.status === 409) && header(xhr, 'Upload-Refusal')) {
        failed(it, 'The PC cannot store it here: ' + header(xhr, 'Upload-Refusal') + '.', false);
      } else if (xhr.status === 400) failed(it, 'This name cannot be stored on the PC.', false);
      else failed(it, 'The PC refused this file.', true);
      resolve();
    };
    xhr.onerror = xhr.onabort = xhr.ontimeout = function () {
      if (it.gen === gen) failed(it, 'The connection to the PC was lost before the file arrived.', true);
      resolve();
    };
    it.xhr = xhr;
    xhr.open('POST', '/upload');
    if (it.batch) xhr.setRequestHeader('Upload-Batch', it.batch.token);
    xhr.send(data);
  });
}

// Words about the PC, under the tiles; they need nothing from the PC to show.
function say(icon, text) {
  if (!note) {
    note = document.createElement('p');
    note.className = 'note';
    note.setAttribute('role', 'status');
    tiles.after(note);
  }
  note.textContent = '';
  note.append(art(icon), text);
}
// Brindleway stopped on the PC, by this page or by another of its tabs: no file
// can go any more, and the page says so from what it already holds.
function stopped() {
  if (halted) return;
  halted = true;
  if (offers) offers.stop();
  items.forEach(function (it) {
    if (it.state !== 'ready' && it.state !== 'sending' && it.state !== 'waiting') return;
    halt(it);
    forget(it);
    it.url = null;
    failed(it, 'Brindleway was stopped on the PC.', false);
  });
  items.forEach(control);
  go.disabled = true;
  pick.disabled = true;
  input.disabled = true;
  pickFolder.disabled = true;
  tiles.style.display = 'none';
  if (note) note.remove();
  var card = document.createElement('section');
  card.className = 'card gone';
  card.setAttribute('role', 'status');
  var words = document.createElement('div');
  var h = document.createElement('h2');
  h.textContent = 'Brindleway has stopped on the PC';
  var p = document.createElement('p');
  p.textContent = 'Nobody can send files to this PC until Brindleway is started on it again.';
  words.append(h, p);
  card.append(art('stop'), words);
  form.before(card);
}

// Folders: every file goes as its own resumable upload, named by its path
// inside the folder ("Photos/2026/a.jpg"), with the batch's token, so the PC
// puts all of them in one new top folder; one whose path is too long for a
// header goes by the form with the same path and token. A batch is one entry
// with totals that opens to its files.
function creationHeaders(it) {
  var fields = { 'Upload-Complete': '?0', 'Upload-Length': String(it.file.size),
    'Content-Disposition': disposition(it.path || it.file.name) };
  if (it.batch) fields['Upload-Batch'] = it.batch.token;
  return fields;
}
// A file sent in one request: its creation, complete, with the body.
function oneRequestHeaders(it) {
  var fields = creationHeaders(it);
  fields['Upload-Complete'] = '?1';
  return fields;
}

function batchToken() {
  var bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.prototype.map.call(bytes, function (b) { return (b < 16 ? '0' : '') + b.toString(16); }).join('');
}
// A folder picked again after a reload keeps its token, so its files go on
// into the folder the PC made for it.
function savedToken(key) {
  try {
    var token = localStorage.getItem(key);
    if (token && /^[0-9a-f]{32}$/.test(token)) return token;
    token = batchToken();
    localStorage.setItem(key, token);
    return token;
  } catch (e) { return batchToken(); }
}
function addFolder(entries) {
  if (halted || !entries.length) return;
  var top = entries[0].path.split('/')[0];
  var total = entries.reduce(function (n, e) { return n + e.file.size; }, 0);
  var b = { top: top, total: total, count: entries.length, started: 0, items: [] };
  b.key = SAVED + 'batch:' + top + ':' + entries.length + ':' + total;
  b.token = savedToken(b.key);
  b.li = document.createElement('li');
  b.li.className = 'batch';
  var box = document.createElement('details');
  var sum = document.createElement('summary');
  var name = document.createElement('span');
  name.className = 'qn';
  name.textContent = top + ' (' + entries.length + ' files, ' + bytes(total) + ')';
  b.bar = document.createElement('progress');
  b.bar.max = 100;
  b.bar.value = 0;
  b.bar.setAttribute('aria-label', top);
  b.qs = document.createElement('div');
  b.qs.className = 'qs totals';
  sum.append(name, b.bar, b.qs);
  b.ul = document.createElement('ul');
  b.ul.className = 'queue';
  b.end = document.createElement('div');
  b.end.className = 'qs batch-end';
  box.append(sum, b.ul);
  b.li.append(box, b.end);
  list.appendChild(b.li);
  var first = items.length;
  add(entries.map(function (e) { return e.file; }));
  items.slice(first).forEach(function (it, i) {
    it.path = entries[i].path;
    it.batch = b;
    it.key = SAVED + it.path + ':' + it.file.size + ':' + it.file.lastModified;
    it.resumable = disposition(it.path).length <= HEADER_MAX;
    it.li.querySelector('.qn').textContent = it.path + ' (' + bytes(it.file.size) + ')';
    b.ul.appendChild(it.li);
    b.items.push(it);
    if (doneBefore(it)) already(it);
  });
  tally(b);
}
// "120 of 300 files, 1.2 GB of 3.4 GB, 2 min left"; at the end, how many
// arrived and which did not, with why.
function tally(b) {
  if (!b.items || b.items.length < b.count) return;
  var done = 0, sent = 0, open = 0, lost = [];
  b.items.forEach(function (it) {
    if (it.state === 'done') { done++; sent += it.file.size; }
    else if (it.state === 'failed' || it.state === 'cancelled') lost.push(it);
    else { open++; sent += it.state === 'ready' ? 0 : (it.sent || 0); }
    if (it.state === 'sending' && !b.started) { b.started = Date.now(); b.from = sent; }
  });
  b.bar.value = b.total ? Math.floor(sent * 100 / b.total) : (done === b.count ? 100 : 0);
  var text = done + ' of ' + b.count + ' files, ' + bytes(sent) + ' of ' + bytes(b.total);
  var took = b.started ? (Date.now() - b.started) / 1000 : 0;
  if (open && took > 2 && sent > b.from) text += ', ' + seconds((b.total - sent) * took / (sent - b.from)) + ' left';
  b.qs.textContent = text;
  b.end.textContent = '';
  if (open) return;
  try { localStorage.removeItem(b.key); } catch (e) {}
  b.items.forEach(forget);
  b.end.append(art(lost.length ? 'fail' : 'done'),
    done + ' of ' + b.count + ' files arrived in ' + b.top + ' on the PC.' + (lost.length ? ' Not sent:' : ''));
  if (!lost.length) return;
  var ul = document.createElement('ul');
  lost.forEach(function (it) {
    var li = document.createElement('li');
    li.textContent = it.path + ': ' + it.qs.textContent;
    ul.appendChild(li);
  });
  b.end.appendChild(ul);
}
// The files of a dropped folder, each with its path, read entry by entry.
function readTree(entry, path, out) {
  if (entry.isFile) {
    return new Promise(function (resolve) {
      entry.file(function (file) { out.push({ file: file, path: path + entry.name }); resolve(); }, function () { resolve(); });
    });
  }
  if (!entry.isDirectory) return Promise.resolve();
  var reader = entry.createReader();
  return new Promise(function (resolve) {
    var all = [];
    var more = function () {
      reader.readEntries(function (batch) {
        if (!batch.length) {
          Promise.all(all.map(function (e) { return readTree(e, path + entry.name + '/', out); })).then(resolve);
          return;
        }
        all = all.concat(Array.prototype.slice.call(batch));
        more();
      }, function () { resolve(); });
    };
    more();
  });
}
function dropped(transfer) {
  var entries = [];
  var loose = [];
  Array.prototype.forEach.call(transfer.items || [], function (item) {
    var entry = item.kind === 'file' && item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
    if (entry && entry.isDirectory) entries.push(entry);
    else if (item.kind === 'file' && item.getAsFile()) loose.push(item.getAsFile());
  });
  if (!entries.length) return add(transfer.files);
  add(loose);
  entries.forEach(function (entry) {
    var out = [];
    readTree(entry, '', out).then(function () {
      out.sort(function (a, b) { return a.path < b.path ? -1 : 1; });
      addFolder(out);
    });
  });
}
var folderInput = document.createElement('input');
folderInput.type = 'file';
folderInput.id = 'folder';
folderInput.hidden = true;
folderInput.webkitdirectory = true;
folderInput.multiple = true;
var pickFolder = document.createElement('button');
pickFolder.type = 'button';
pickFolder.className = 'pick';
pickFolder.id = 'pick-folder';
pickFolder.textContent = 'Choose a folder';
pickFolder.addEventListener('click', function () { folderInput.click(); });
folderInput.addEventListener('change', function () {
  var files = Array.prototype.slice.call(folderInput.files);
  addFolder(files.map(function (f) { return { file: f, path: f.webkitRelativePath || f.name }; }));
  folderInput.value = '';
});

// Text: sent as the form without script sends it, and the answer said here.
function sendText(e) {
  e.preventDefault();
  var box = document.getElementById('text');
  var said = document.getElementById('text-said');
  if (!said) {
    said = document.createElement('p');
    said.id = 'text-said';
    said.className = 'qs';
    said.setAttribute('role', 'status');
    textForm.appendChild(said);
  }
  if (!box.value) return;
  said.textContent = 'Sending…';
  fetch('/text', { method: 'POST', cache: 'no-store', body: new URLSearchParams({ text: box.value }) }).then(function (r) {
    return r.text().then(function (page) {
      var doc = new DOMParser().parseFromString(page, 'text/html');
      var name = doc.getElementById('stored-name');
      said.textContent = '';
      if (r.status === 200 && name && name.textContent) {
        var b = document.createElement('b');
        b.className = 'stored-as';
        b.textContent = name.textContent;
        said.append(art('done'), 'Saved on the PC as ', b);
        box.value = '';
      } else if (r.status === 413) {
        said.append(art('fail'), 'Too long: the PC takes up to 64 KiB of text at once. Nothing was saved.');
      } else {
        said.append(art('fail'), 'The PC refused the text.');
      }
    });
  }, function () {
    said.textContent = '';
    said.append(art('fail'), 'The PC does not answer: the text was not sent.');
  });
}
var textForm = document.getElementById('note');
if (textForm) textForm.addEventListener('submit', sendText);

pick.type = 'button';
pick.className = 'pick';
pick.textContent = 'Choose files';
pick.addEventListener('click', function () { input.click(); });
input.after(pick);
pick.after(folderInput, pickFolder);
form.classList.add('picker');
input.multiple = true;
form.noValidate = true;
// Files are dropped with a fine pointer that hovers (a mouse), never on a phone.
if (window.matchMedia && matchMedia('(hover: hover) and (pointer: fine)').matches) {
  document.getElementById('drop-hint').hidden = false;
}

input.addEventListener('change', function () {
  add(input.files);
  input.value = '';
});
form.addEventListener('dragover', function (e) {
  e.preventDefault();
  form.classList.add('over');
});
form.addEventListener('dragleave', function () { form.classList.remove('over'); });
form.addEventListener('drop', function (e) {
  e.preventDefault();
  form.classList.remove('over');
  if (e.dataTransfer) dropped(e.dataTransfer);
});
form.addEventListener('submit', function (e) {
  e.preventDefault();
  if (busy || halted) return;
  if (!items.some(function (x) { return x.state === 'ready'; })) {
    input.click();
    return;
  }
  next();
});
if (opener) opener.addEventListener('click', function (e) {
  e.preventDefault();
  fetch('/openRep', { cache: 'no-store' }).then(function (r) {
    // The PC says whether its file manager started for the folder.
    if (r.ok && r.headers.get('Folder-Opened') === '?1') say('open', 'The Downloads folder was opened on the PC.');
    else say('fail', 'The PC could not open the Downloads folder: nobody may be signed in to its desktop, or it has no file manager.');
  }, function () {
    say('fail', 'The PC does not answer.');
  });
});
var offers = tiles ? followOffers() : null;
if (quit) quit.addEventListener('click', function (e) {
  e.preventDefault();
  if (offers) offers.hold(true);
  if (!confirm(ASK_STOP)) {
    if (offers) offers.hold(false);
    return;
  }
  fetch('/quit', { cache: 'no-store' }).then(function () {
    try { localStorage.setItem(STOP_KEY, String(Date.now())); } catch (err) {}
    stopped();
  }, function () {
    if (offers) offers.hold(false);
    say('fail', 'The PC does not answer: Brindleway may already be stopped.');
  });
});
window.addEventListener('storage', function (e) {
  if (e.key === STOP_KEY && e.newValue) stopped();
});
document.addEventListener('visibilitychange', function () {
  if (busy && document.visibilityState === 'visible') keepAwake();
});
window.addEventListener('beforeunload', function (e) {
  if (busy) { e.preventDefault(); e.returnValue = ''; }
});
// The files the PC offers: the card "From the PC" follows /files.json while
// the page is in sight, appearing with the first offer and going with the
// last. A hidden page asks nothing, so a tab left in the background adds no
// lines to the PC's log. The PC draws the card itself when the page is asked
// for while something is offered; this keeps that card current. One follower
// for the page, started with the uploader.
function followOffers() {
var EVERY_MS = 3000;
var timer = null;
var asking = false;
var held = false;

// As the PC's console writes sizes: bytes below 1000, then one decimal.
function size(n) {
  if (n < 1000) return n + (n === 1 ? ' byte' : ' bytes');
  var units = ['KB', 'MB', 'GB', 'TB', 'PB', 'EB'];
  var v = n / 1000;
  var i = 0;
  while (v >= 999.95 && i < units.length - 1) { v /= 1000; i++; }
  return v.toFixed(1) + ' ' + units[i];
}
function item(f) {
  var li = document.createElement('li');
  var name = document.createElement('span');
  name.className = 'name';
  name.textContent = f.name;
  var bytes = document.createElement('span');
  bytes.className = 'size';
  bytes.textContent = size(f.size);
  var a = document.createElement('a');
  a.href = '/files/' + f.id;
  a.setAttribute('download', f.name);
  a.textContent = 'Download';
  li.appendChild(name);
  li.appendChild(bytes);
  li.appendChild(a);
  return li;
}
function card() {
  var section = document.createElement('section');
  section.className = 'card';
  section.id = 'offers';
  section.setAttribute('aria-live', 'polite');
  var h = document.createElement('h2');
  h.textContent = 'From the PC';
  var ul = document.createElement('ul');
  ul.className = 'offer-list';
  ul.id = 'offer-list';
  section.appendChild(h);
  section.appendChild(ul);
  tiles.parentNode.insertBefore(section, tiles);
  return section;
}
function show(files) {
  var shown = document.getElementById('offers');
  if (!files.length) {
    if (shown) shown.parentNode.removeChild(shown);
    return;
  }
  if (!shown) shown = card();
  var ul = document.getElementById('offer-list');
  // Redrawn only when the list changed, so a link being pressed stays put.
  var key = JSON.stringify(files);
  if (ul.getAttribute('data-shown') === key) return;
  ul.setAttribute('data-shown', key);
  ul.textContent = '';
  files.forEach(function (f) { ul.appendChild(item(f)); });
}
function ask() {
  if (asking || held || document.visibilityState === 'hidden') return;
  asking = true;
  fetch('/files.json', { cache: 'no-store', credentials: 'same-origin' }).then(function (r) {
    return r.ok ? r.json() : null;
  }).then(function (d) {
    if (d && Array.isArray(d.files) && !held) show(d.files);
  }).catch(function () {}).then(function () { asking = false; });
}
function follow() {
  if (document.visibilityState === 'hidden') {
    if (timer !== null) { clearInterval(timer); timer = null; }
    return;
  }
  if (timer === null) timer = setInterval(ask, EVERY_MS);
}
document.addEventListener('visibilitychange', function () {
  follow();
  if (document.visibilityState === 'visible') ask();
});
follow();
return {
  // While the stop is being asked for, nothing else is.
  hold: function (on) { held = on; },
  // A stopped PC serves nothing: no more asking, and no links that cannot work.
  stop: function () {
    held = true;
    if (timer !== null) { clearInterval(timer); timer = null; }
    show([]);
  }
};
}
})();
