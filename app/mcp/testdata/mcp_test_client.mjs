// Drives the MCP server with the official SDK client over streamable HTTP and prints what
// it saw as one JSON object. Usage: node mcp_test_client.mjs <url> <token> [option ...]
// [call ...], where a call is a tool name, or "<label>@<arguments JSON>" with the tool name
// before any "#" of the label (so one tool can be called twice); the report keeps each call
// under its label, with the progress notifications it heard and the time it took. Options:
// --headers-timeout=<ms> gives the client's fetch (Node's own, undici) that time-out for the
// response headers and between body bytes in place of its 300 s; --progress asks every call
// for progress notifications.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";
import { Agent, fetch as undiciFetch } from "undici";

const [url, token, ...rest] = process.argv.slice(2);
const options = rest.filter((a) => a.startsWith("--"));
const tools = rest.filter((a) => !a.startsWith("--"));
const headersTimeout = Number((options.find((o) => o.startsWith("--headers-timeout=")) ?? "=0").split("=")[1]);
const withProgress = options.includes("--progress");
const dispatcher = headersTimeout > 0 ? new Agent({ headersTimeout, bodyTimeout: headersTimeout }) : undefined;
const baseFetch = dispatcher ? (input, init) => undiciFetch(input, { ...init, dispatcher }) : fetch;
const out = {};
// The bodies of the answers to "initialize" and "tools/list", as they came over the wire.
const raw = {};
const watchingFetch = async (input, init) => {
  const response = await baseFetch(input, init);
  try {
    const method = typeof init?.body === "string" ? JSON.parse(init.body).method : undefined;
    if (method === "initialize" || method === "tools/list") raw[method] = await response.clone().text();
  } catch {
    // not a JSON-RPC request of ours
  }
  return response;
};
const transport = new StreamableHTTPClientTransport(new URL(url), {
  requestInit: { headers: { Authorization: `Bearer ${token}` } },
  fetch: watchingFetch,
});
const client = new Client({ name: "vellicor-test-client", version: "1.0.0" });
try {
  await client.connect(transport);
  out.connected = true;
  out.serverVersion = client.getServerVersion();
  out.serverCapabilities = client.getServerCapabilities();
  out.instructions = client.getInstructions();
  const listed = await client.listTools();
  out.tools = listed.tools.map((t) => t.name);
  // The tool list as the client holds it after validating it.
  out.listedTools = listed.tools;
  out.calls = {};
  for (const spec of tools) {
    const at = spec.indexOf("@");
    const label = at < 0 ? spec : spec.slice(0, at);
    const args = at < 0 ? { note: "  " } : JSON.parse(spec.slice(at + 1));
    const name = label.split("#")[0];
    const progress = [];
    const began = Date.now();
    try {
      // Renders take their time: allow two minutes a call.
      const callOptions = { timeout: 120000 };
      if (withProgress) callOptions.onprogress = (p) => progress.push({ progress: p.progress, total: p.total });
      out.calls[label] = { result: await client.callTool({ name, arguments: args }, undefined, callOptions) };
    } catch (e) {
      out.calls[label] = { error: { code: e.code ?? null, message: String(e.message ?? e) } };
    }
    out.calls[label].progress = progress;
    out.calls[label].ms = Date.now() - began;
  }
  out.ping = await client.ping();
} catch (e) {
  out.connected = out.connected ?? false;
  out.failure = { code: e.code ?? null, message: String(e.message ?? e) };
}
try {
  await client.close();
} catch {
  // closing a refused connection may fail as well
}
out.raw = raw;
process.stdout.write(JSON.stringify(out) + "\n");
