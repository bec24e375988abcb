// A long audio file made at test time from the sample book's chime (more than 30 MB,
// never kept in the repository), a page that plays it, and the seek check every
// browser runs: jump far past what the browser has buffered and play from there.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const kMinimumBytes = 31 * 1000 * 1000;

// The MPEG audio frames of an MP3 file, its ID3 tag and the encoder's info frame left out
// (the info frame names the frame count of the short file and would cut the long one short).
function audioFrames(bytes) {
  let at = 0;
  if (bytes.subarray(0, 3).toString('latin1') === 'ID3') {
    at = 10 + (((bytes[6] & 0x7f) << 21) | ((bytes[7] & 0x7f) << 14) | ((bytes[8] & 0x7f) << 7) | (bytes[9] & 0x7f));
  }
  const frames = [];
  while (at + 4 <= bytes.length && bytes[at] === 0xff && (bytes[at + 1] & 0xe0) === 0xe0) {
    const version = (bytes[at + 1] >> 3) & 3;  // 3: MPEG 1, 2: MPEG 2, 0: MPEG 2.5
    const mpeg1 = version === 3;
    const bitrates = mpeg1 ? [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
      : [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160];
    const rates = { 3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000] }[version];
    const bitrate = bitrates[bytes[at + 2] >> 4];
    const rate = rates && rates[(bytes[at + 2] >> 2) & 3];
    if (!bitrate || !rate) break;
    const length = Math.floor(((mpeg1 ? 144 : 72) * bitrate * 1000) / rate) + ((bytes[at + 2] >> 1) & 1);
    frames.push(bytes.subarray(at, at + length));
    at += length;
  }
  const first = frames[0] && frames[0].toString('latin1');
  if (first && (first.includes('Xing') || first.includes('Info'))) frames.shift();
  if (frames.length === 0) throw new Error('no MPEG audio frames found');
  return frames;
}

// Writes audio/long.mp3 (the chime's frames over and over) and long.html into the book.
function addLongAudio(book) {
  const cycle = Buffer.concat(audioFrames(fs.readFileSync(path.join(book, 'audio', 'chime.mp3'))));
  const file = path.join(book, 'audio', 'long.mp3');
  const fd = fs.openSync(file, 'w');
  let written = 0;
  try {
    while (written < kMinimumBytes) written += fs.writeSync(fd, cycle);
  } finally {
    fs.closeSync(fd);
  }
  fs.writeFileSync(path.join(book, 'long.html'),
    '<!DOCTYPE html><html><head><meta charset="utf-8"><title>long audio</title></head>' +
    '<body><audio id="long" src="audio/long.mp3" preload="metadata"></audio></body></html>');
  return written;
}

// Runs in the page: waits for the duration, seeks to 80 % of it and plays briefly from there.
async function seekFarInPage() {
  const audio = document.getElementById('long');
  const event = (name, ms) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no ${name} within ${ms} ms`)), ms);
    audio.addEventListener(name, () => { clearTimeout(timer); resolve(); }, { once: true });
    audio.addEventListener('error', () => reject(new Error(`media error ${audio.error && audio.error.code}`)),
      { once: true });
  });
  if (audio.readyState < 1) await event('loadedmetadata', 30000);
  const duration = audio.duration;
  const buffered = audio.buffered.length ? audio.buffered.end(audio.buffered.length - 1) : 0;
  const target = Math.floor(duration * 0.8);
  const seeked = event('seeked', 30000);
  audio.currentTime = target;
  await seeked;
  const afterSeek = audio.currentTime;
  audio.muted = true;
  await audio.play();
  await new Promise((resolve) => setTimeout(resolve, 500));
  audio.pause();
  return { duration, buffered, target, afterSeek, later: audio.currentTime, readyState: audio.readyState };
}

// The browser sought to the target, far past what it had buffered, and played on from there.
function checkSeek(assert, result) {
  const text = JSON.stringify(result);
  assert.ok(result.duration > 3000, `duration ${text}`);
  assert.ok(result.buffered < result.target / 2, `the target was already buffered: ${text}`);
  assert.ok(Math.abs(result.afterSeek - result.target) < 2, `seek ended elsewhere: ${text}`);
  assert.ok(result.later >= result.afterSeek, `did not play on from the target: ${text}`);
}

module.exports = { addLongAudio, seekFarInPage, checkSeek };
