// An AI client's session against the running Vellicor, with the official MCP SDK client:
// reads the endpoint file, connects with its token, lists the tools, opens a project,
// applies a template, sets the timeline to one second, renders a 4K PNG of its first moment
// and an MP4 and saves; then opens a project of the same showcase without an icon, gives it the
// same timeline and renders a 1080p PNG of the same moment; then tries a wrong token and a
// foreign Origin. Prints one JSON object: {steps: [...], failed?} where each step is {name, ok,
// detail}; it stops at the first step that does not hold. A damaged project on the way is
// refused with the program's own message.
// Usage: node journey_mcp_client.mjs <endpoint file> <project path> <damaged project path>
//        <project without an icon>
import { readFileSync } from "node:fs";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const [endpointPath, projectPath, damagedPath, blankPath] = process.argv.slice(2);
const out = { steps: [] };
let since = Date.now();

class StepFailed extends Error {}

function note(name, ok, detail) {
  const now = Date.now();
  out.steps.push({ name, ok, ms: now - since, detail });
  since = now;
  if (!ok) {
    out.failed = name;
    throw new StepFailed(name);
  }
}

// The structured body of a tool result, or its first text item read as JSON.
function bodyOf(result) {
  if (result.structuredContent) return result.structuredContent;
  const text = (result.content ?? []).find((c) => c.type === "text");
  try {
    return text ? JSON.parse(text.text) : {};
  } catch {
    return { text: text.text };
  }
}

async function call(client, name, args) {
  const result = await client.callTool({ name, arguments: args }, undefined, { timeout: 400000 });
  if (result.isError) {
    note(name, false, JSON.stringify(result.content));
  }
  return result;
}

// One initialize request by hand: the answer's status.
async function rawInitialize(url, headers) {
  const response = await fetch(url, {
    method: "POST",
    headers: {
      "Content-Type": "application/json",
      Accept: "application/json, text/event-stream",
      ...headers,
    },
    body: JSON.stringify({
      jsonrpc: "2.0",
      id: 1,
      method: "initialize",
      params: { protocolVersion: "2025-03-26", capabilities: {}, clientInfo: { name: "journey", version: "1" } },
    }),
  });
  await response.text();
  return response.status;
}

let client;
try {
  const endpoint = JSON.parse(readFileSync(endpointPath, "utf8"));
  note("read the endpoint file", typeof endpoint.url === "string" && typeof endpoint.token === "string",
       JSON.stringify({ url: endpoint.url, pid: endpoint.pid }));
  out.pid = endpoint.pid;

  const transport = new StreamableHTTPClientTransport(new URL(endpoint.url), {
    requestInit: { headers: { Authorization: `Bearer ${endpoint.token}` } },
  });
  client = new Client({ name: "vellicor-journey", version: "1.0.0" });
  await client.connect(transport);
  note("connect with the token", true, JSON.stringify(client.getServerVersion()));

  const tools = (await client.listTools()).tools.map((t) => t.name);
  const wanted = ["open_project", "save_project", "get_showcase", "set_showcase_timeline", "apply_showcase_template",
                  "render_appicon_showcase"];
  const missing = wanted.filter((t) => !tools.includes(t));
  note("list the tools", missing.length === 0, missing.length ? `missing ${missing.join(", ")}` : tools.join(","));

  const damaged = await client.callTool({ name: "open_project", arguments: { path: damagedPath } });
  note("a damaged project is refused", damaged.isError === true && damaged.structuredContent?.code === "open_failed",
       JSON.stringify(damaged.structuredContent ?? damaged.content));

  const opened = bodyOf(await call(client, "open_project", { path: projectPath }));
  note("open the project", opened.path === projectPath, JSON.stringify(opened));

  // The showcase screen comes up for the opened project; its editor answers once ready.
  async function showcaseOnceReady(name) {
    let showcase;
    for (let i = 0; i < 100; ++i) {
      const result = await client.callTool({ name: "get_showcase", arguments: {} });
      if (!result.isError && bodyOf(result).timeline) {
        showcase = bodyOf(result);
        break;
      }
      await new Promise((r) => setTimeout(r, 200));
    }
    note(name, !!showcase, showcase ? "" : "get_showcase never answered with a timeline");
  }
  await showcaseOnceReady("read the showcase");

  const applied = bodyOf(await call(client, "apply_showcase_template", { templateId: "hero_orbit" }));
  note("apply a template", applied.applied === "hero_orbit", JSON.stringify(applied).slice(0, 300));

  // The template brings its own length; the video is then cut to one second, the shortest a
  // showcase lasts (the program this journey starts exports the first frames of it only).
  const timeline = applied.timeline;
  timeline.settings.duration = 1000;
  // Without blur the software renderer draws a 1080p frame several times faster, which keeps the journey short.
  timeline.settings.blurMode = "off";
  const set = bodyOf(await call(client, "set_showcase_timeline", { timeline }));
  note("change the timeline", set.applied === true && set.durationMs === 1000, JSON.stringify(set).slice(0, 300));

  // A still of the first moment, as a path in the answer.
  async function still(name, args) {
    const png = await call(client, "render_appicon_showcase", args);
    const image = (png.content ?? []).find((c) => c.type === "image");
    const frame = bodyOf({ content: (png.content ?? []).filter((c) => c.type === "text") });
    note(name, !!image && image.mimeType === "image/png" && typeof frame.path === "string", JSON.stringify(frame));
    return frame.path;
  }
  // Every still keeps a file of its own, named with its resolution: the 4K one is still there
  // when the 1080p still of the other project is written.
  out.png = await still("render a 4K PNG", { timeMs: 0, resolution: "4k" });
  note("the 4K still is named so", / 4k\.png$/.test(out.png), out.png);

  const mp4 = bodyOf(await call(client, "render_appicon_showcase", { format: "mp4" }));
  note("render an MP4", typeof mp4.path === "string" && mp4.frames > 1, JSON.stringify(mp4));
  out.mp4 = mp4.path;
  out.mp4Frames = mp4.frames;

  const saved = bodyOf(await call(client, "save_project", {}));
  note("save the project", saved.path === projectPath && saved.unsaved === false, JSON.stringify(saved));

  const blank = bodyOf(await call(client, "open_project", { path: blankPath }));
  note("open the project without an icon", blank.path === blankPath, JSON.stringify(blank));
  await showcaseOnceReady("read its showcase");
  const same = bodyOf(await call(client, "set_showcase_timeline", { timeline }));
  note("give it the same timeline", same.applied === true, JSON.stringify(same).slice(0, 300));
  out.blankPng = await still("render a 1080p PNG of it", { timeMs: 0 });

  const wrong = await rawInitialize(endpoint.url, { Authorization: `Bearer ${endpoint.token}x` });
  note("a wrong token is refused", wrong === 401, `status ${wrong}`);
  const foreign = await rawInitialize(endpoint.url, {
    Authorization: `Bearer ${endpoint.token}`,
    Origin: "https://example.invalid",
  });
  note("a foreign Origin is refused", foreign === 403, `status ${foreign}`);
  const right = await rawInitialize(endpoint.url, { Authorization: `Bearer ${endpoint.token}` });
  note("the right token alone is let in", right === 200, `status ${right}`);
} catch (e) {
  if (!(e instanceof StepFailed)) {
    out.failed = out.failed ?? "unexpected error";
    out.error = String(e?.stack ?? e);
  }
}
try {
  await client?.close();
} catch {
  // the session may be gone already
}
process.stdout.write(JSON.stringify(out) + "\n");
