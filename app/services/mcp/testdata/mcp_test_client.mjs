// Drives the MCP server with the official SDK client over streamable HTTP and prints what
// it saw as one JSON object. Usage: node mcp_test_client.mjs <url> <token> [tool ...]
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const [url, token, ...tools] = process.argv.slice(2);
const out = {};
const transport = new StreamableHTTPClientTransport(new URL(url), {
  requestInit: { headers: { Authorization: `Bearer ${token}` } },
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
  out.calls = {};
  for (const name of tools) {
    try {
      out.calls[name] = { result: await client.callTool({ name, arguments: { note: "  " } }) };
    } catch (e) {
      out.calls[name] = { error: { code: e.code ?? null, message: String(e.message ?? e) } };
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
process.stdout.write(JSON.stringify(out) + "\n");
