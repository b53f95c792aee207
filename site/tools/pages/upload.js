// Sends the chosen files one per request, so the PC stores each as a file of its own.
(function () {
var form = document.getElementById('up');
var input = document.getElementById('file');
var list = document.getElementById('queue');
var quit = document.getElementById('quit');
var go = document.getElementById('send');
if (quit) quit.addEventListener('click', function (e) {
  if (!confirm('Stop Brindleway on the PC? Nobody can send files until it is started again.')) e.preventDefault();
});
if (!form || !window.FormData || !window.DOMParser) return;
var items = [];
var busy = false;
var lock = null;
input.multiple = true;
form.noValidate = true;
document.getElementById('drop-hint').hidden = false;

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
function status(it, text, extra) {
  it.qs.textContent = text;
  if (extra) it.qs.appendChild(extra);
}
function add(files) {
  for (var i = 0; i < files.length; i++) {
    var it = { file: files[i], state: 'ready' };
    it.li = document.createElement('li');
    var name = document.createElement('div');
    name.className = 'qn';
    name.textContent = it.file.name + ' (' + bytes(it.file.size) + ')';
    it.bar = document.createElement('progress');
    it.bar.max = 100;
    it.bar.value = 0;
    it.bar.setAttribute('aria-label', it.file.name);
    it.qs = document.createElement('div');
    it.qs.className = 'qs';
    it.li.append(name, it.bar, it.qs);
    list.appendChild(it.li);
    status(it, 'Ready to send');
    items.push(it);
  }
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
  go.disabled = on;
  go.lastElementChild.textContent = on ? 'Sending…' : 'Send';
}
function next() {
  var it = items.find(function (x) { return x.state === 'ready'; });
  if (!it) {
    busy = false;
    sending(false);
    if (lock) lock.release();
    return;
  }
  busy = true;
  sending(true);
  keepAwake();
  send(it);
}
function send(it) {
  var xhr = new XMLHttpRequest();
  var data = new FormData();
  var mark = Date.now();
  var markBytes = 0;
  var rate = 0;
  it.state = 'sending';
  it.li.className = '';
  it.bar.value = 0;
  status(it, '0% sent');
  data.append('file', it.file, it.file.name);
  xhr.upload.onprogress = function (e) {
    if (!e.lengthComputable || !e.total) return;
    var now = Date.now();
    if (now - mark >= 500) {
      var r = (e.loaded - markBytes) * 1000 / (now - mark);
      rate = rate ? rate * 0.6 + r * 0.4 : r;
      mark = now;
      markBytes = e.loaded;
    }
    var pct = Math.floor(e.loaded * 100 / e.total);
    it.bar.value = pct;
    var text = pct + '% sent';
    if (e.loaded >= e.total) text = '100% sent, the PC is saving it';
    else if (rate > 0) text += ' · ' + bytes(rate) + '/s · ' + seconds((e.total - e.loaded) / rate) + ' left';
    status(it, text);
  };
  xhr.onload = function () {
    var doc = xhr.status === 200 ? new DOMParser().parseFromString(xhr.responseText, 'text/html') : null;
    var stored = doc && doc.getElementById('stored-name');
    if (stored && stored.textContent) done(it, stored.textContent, doc);
    else failed(it);
    next();
  };
  xhr.onerror = xhr.onabort = xhr.ontimeout = function () { failed(it); next(); };
  xhr.open('POST', '/upload');
  xhr.send(data);
}
function icon(name) {
  var img = document.createElement('img');
  img.src = '/images/' + name;
  img.alt = '';
  return img;
}
function done(it, stored, doc) {
  var line = document.createElement('span');
  var b = document.createElement('b');
  var speed = doc.getElementById('speed');
  it.state = 'done';
  it.li.className = 'done';
  it.bar.value = 100;
  b.className = 'stored-as';
  b.textContent = stored;
  line.append('Stored as ', b, speed && speed.textContent ? ' · ' + speed.textContent : '');
  status(it, '', icon('tbw_checkedfolder.png'));
  it.qs.appendChild(line);
}
function failed(it) {
  var line = document.createElement('span');
  var again = document.createElement('button');
  it.state = 'failed';
  it.li.className = 'fail';
  again.type = 'button';
  again.textContent = 'Retry';
  again.addEventListener('click', function () {
    it.state = 'ready';
    status(it, 'Ready to send');
    if (!busy) next();
  });
  line.append('Not sent. ', again);
  status(it, '', icon('tbw_tickwrong.png'));
  it.qs.appendChild(line);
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
  if (e.dataTransfer) add(e.dataTransfer.files);
});
form.addEventListener('submit', function (e) {
  e.preventDefault();
  if (busy) return;
  if (!items.some(function (x) { return x.state === 'ready'; })) {
    location.href = '/erreur_fichier_nul';
    return;
  }
  next();
});
document.addEventListener('visibilitychange', function () {
  if (busy && document.visibilityState === 'visible') keepAwake();
});
window.addEventListener('beforeunload', function (e) {
  if (busy) { e.preventDefault(); e.returnValue = ''; }
});
})();
