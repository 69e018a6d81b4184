// Drives the MCP server with the official SDK client over streamable HTTP and prints what
// it saw as one JSON object. Usage: node mcp_test_client.mjs <url> <token> [call ...], where a
// call is a tool name, or "<label>@<arguments JSON>" with the tool name before any "#" of the
// label (so one tool can be called twice); the report keeps each call under its label.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const [url, token, ...tools] = process.argv.slice(2);
const out = {};
// The bodies of the answers to "initialize" and "tools/list", as they came over the wire.
const raw = {};
const watchingFetch = async (input, init) => {
  const response = await fetch(input, init);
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
    try {
      // Renders take their time: allow two minutes a call.
      out.calls[label] = { result: await client.callTool({ name, arguments: args }, undefined, { timeout: 120000 }) };
    } catch (e) {
      out.calls[label] = { error: { code: e.code ?? null, message: String(e.message ?? e) } };
    }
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
