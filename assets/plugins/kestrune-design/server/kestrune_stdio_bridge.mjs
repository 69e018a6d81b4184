// The stdio bridge that AI clients start with Node.js 18 or later:
//
//   node kestrune_stdio_bridge.mjs
//
// It reads JSON-RPC messages from standard input, one per line, and posts each in turn to the
// MCP server of the running application, whose address and token it finds in the endpoint
// file ~/.vellicor/mcp.json. Each JSON answer goes to standard output as one line; logs go to
// standard error. It has no dependencies and waits as long as the server takes to answer.
import { readFile } from "node:fs/promises";
import http from "node:http";
import { createInterface } from "node:readline";

const OFF_CODE = -32000;
const OFF_MESSAGE =
  "Vellicor's AI connection is off. Open Vellicor and start the connection, then try again.";

function log(line) {
  process.stderr.write(`[vellicor bridge] ${line}\n`);
}

function endpointPath() {
  const home = process.env.HOME !== undefined ? process.env.HOME : process.env.USERPROFILE;
  if (!home) return null;
  return `${home}/.vellicor/mcp.json`;
}

// Resolves to { url, token } or null when the file is missing, unreadable or not for us.
async function readEndpoint() {
  const path = endpointPath();
  if (!path) {
    log("no home folder: HOME and USERPROFILE are unset");
    return null;
  }
  let text;
  try {
    text = await readFile(path, "utf8");
  } catch (e) {
    log(`cannot read ${path}: ${e.code ?? e.message}`);
    return null;
  }
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    log(`${path} is not JSON`);
    return null;
  }
  if (!value || typeof value.url !== "string" || typeof value.token !== "string") {
    log(`${path} has no url and token`);
    return null;
  }
  let url;
  try {
    url = new URL(value.url);
  } catch {
    log(`${path} names no valid url`);
    return null;
  }
  // The token goes only to a server on this computer, over plain loopback HTTP.
  if (url.protocol !== "http:" || url.hostname !== "127.0.0.1" || url.username || url.password) {
    log(`refusing ${value.url}: only http://127.0.0.1 is accepted`);
    return null;
  }
  return { url, token: value.token };
}

// Resolves to { status, body } or { refused: true } when no server listens.
function post(endpoint, body) {
  return new Promise((resolve) => {
    const request = http.request(
      endpoint.url,
      {
        method: "POST",
        headers: {
          "Content-Type": "application/json",
          Accept: "application/json, text/event-stream",
          Authorization: `Bearer ${endpoint.token}`,
          "Content-Length": Buffer.byteLength(body),
        },
        agent: false,
      },
      (response) => {
        const chunks = [];
        response.on("data", (chunk) => chunks.push(chunk));
        response.on("end", () =>
          resolve({ status: response.statusCode, body: Buffer.concat(chunks).toString("utf8") }),
        );
        response.on("error", (e) => {
          log(`the answer broke off: ${e.message}`);
          resolve({ failed: true });
        });
      },
    );
    request.on("error", (e) => {
      if (e.code === "ECONNREFUSED") {
        resolve({ refused: true });
      } else {
        log(`request failed: ${e.code ?? e.message}`);
        resolve({ failed: true });
      }
    });
    request.end(body);
  });
}

function write(value) {
  process.stdout.write(JSON.stringify(value) + "\n");
}

function isRequest(message) {
  return (
    message !== null &&
    typeof message === "object" &&
    !Array.isArray(message) &&
    typeof message.method === "string" &&
    message.id !== undefined &&
    message.id !== null
  );
}

function offAnswer(message) {
  if (isRequest(message)) write({ jsonrpc: "2.0", id: message.id, error: { code: OFF_CODE, message: OFF_MESSAGE } });
}

let endpoint = null;

// A 401, a refused connection or a missing file: the server may have restarted with a new
// token or port, so the file is read again and the message sent once more.
async function forward(line, message) {
  for (let attempt = 0; attempt < 2; attempt++) {
    if (attempt > 0 || !endpoint) endpoint = await readEndpoint();
    if (!endpoint) continue;
    const answer = await post(endpoint, line);
    if (answer.refused || answer.status === 401) {
      endpoint = null;
      continue;
    }
    if (answer.failed) break;
    if (answer.status === 202 || answer.body.trim() === "") return;
    let value;
    try {
      value = JSON.parse(answer.body);
    } catch {
      log(`HTTP ${answer.status} without a JSON answer: ${answer.body.slice(0, 200)}`);
      break;
    }
    write(value);
    return;
  }
  offAnswer(message);
}

async function main() {
  const input = createInterface({ input: process.stdin, crlfDelay: Infinity });
  for await (const raw of input) {
    const line = raw.trim();
    if (line === "") continue;
    let message = null;
    try {
      message = JSON.parse(line);
    } catch {
      // The server answers malformed JSON itself.
    }
    await forward(line, message);
  }
}

// At the end of input every answer has been written; nothing else keeps the process alive.
main().then(
  () => {
    process.exitCode = 0;
  },
  (e) => {
    log(`stopped: ${e.stack ?? e}`);
    process.exitCode = 1;
  },
);
