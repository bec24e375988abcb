// Starting and stopping the autorun program for the browser tests.
'use strict';

const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { addLongAudio } = require('./long_audio');

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function waitForOutput(child, text, ms) {
  return new Promise((resolve, reject) => {
    let seen = '';
    const timer = setTimeout(() => reject(new Error(`no "${text}" within ${ms} ms: ${seen}`)), ms);
    child.stdout.on('data', (chunk) => {
      seen += chunk;
      if (seen.includes(text)) {
        clearTimeout(timer);
        resolve();
      }
    });
    child.once('exit', (code) => reject(new Error(`autorun ended with ${code} before "${text}"`)));
  });
}

function waitForPort(child, port, ms) {
  const deadline = Date.now() + ms;
  return new Promise((resolve, reject) => {
    const attempt = () => {
      if (child.exitCode !== null) return reject(new Error(`autorun ended with ${child.exitCode}`));
      const socket = net.connect(port, '127.0.0.1', () => { socket.destroy(); resolve(); });
      socket.once('error', () => {
        socket.destroy();
        if (Date.now() > deadline) reject(new Error(`port ${port} not answering within ${ms} ms`));
        else setTimeout(attempt, 200);
      });
    };
    attempt();
  });
}

function waitForExit(child, ms) {
  return new Promise((resolve, reject) => {
    if (child.exitCode !== null) return resolve(child.exitCode);
    const timer = setTimeout(() => reject(new Error('autorun did not end')), ms);
    child.once('exit', (code) => {
      clearTimeout(timer);
      resolve(code);
    });
  });
}

// A copy of the sample book with the program beside it and the long audio added, and the
// program started on a free port and waited for. With AUTORUN_RUNNER set (the Windows
// program under Wine: the runner is wine64) the program is started through it and counted
// as ready once its port answers. stop() closes it (by the command in AUTORUN_CLOSE, run
// with the same runner, or else by SIGTERM), removes the copy and returns the exit code
// with what the program wrote to its standard error.
async function startBook(autorun, sampleBook, prefix) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const book = path.join(root, 'book');
  fs.cpSync(sampleBook, book, { recursive: true });
  addLongAudio(book);
  return startProgram(autorun, root, book);
}

// The program copied into the folder `book` (inside `root`) and started there, as startBook
// does, with `settings` (lines for run.txt) after the port; stop() removes `root`.
async function startProgram(autorun, root, book, settings = '') {
  const runner = process.env.AUTORUN_RUNNER;
  const programName = runner ? path.basename(autorun) : 'autorun';
  fs.copyFileSync(autorun, path.join(book, programName));
  fs.chmodSync(path.join(book, programName), 0o755);
  const port = await freePort();
  fs.writeFileSync(path.join(book, 'run.txt'), `server_port:${port}\r\n${settings}`);

  const env = { ...process.env, BROWSER: '/bin/true' };  // the test drives the browser itself
  if (!runner) {
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
  }
  const command = runner ? [runner, path.join(book, programName)] : [path.join(book, programName)];
  const program = spawn(command[0], command.slice(1), { cwd: root, env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  program.stderr.on('data', (chunk) => { stderr += chunk; });
  const stop = async () => {
    if (runner && process.env.AUTORUN_CLOSE) {
      execFileSync(runner, process.env.AUTORUN_CLOSE.split(' '), { stdio: 'ignore', timeout: 30000 });
    } else {
      program.kill('SIGTERM');
    }
    const code = await waitForExit(program, 15000).catch((e) => { program.kill('SIGKILL'); throw e; });
    fs.rmSync(root, { recursive: true, force: true });
    return { code, stderr };
  };
  try {
    if (runner) await waitForPort(program, port, 40000);
    else await waitForOutput(program, 'ver 2.0.3\n', 20000);
  } catch (error) {
    await stop().catch(() => {});
    throw error;
  }
  return { root, port, stop };
}

// The promise's outcome, or a failure naming `what` once `ms` have passed without one.
function within(ms, what, promise) {
  let timer;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: nothing within ${ms} ms`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

module.exports = { freePort, waitForOutput, waitForPort, waitForExit, startBook, startProgram, within };
