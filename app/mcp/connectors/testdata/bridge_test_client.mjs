// Drives the stdio bridge with the official SDK client: the client starts
// `node <bridge>` with HOME set to a test folder and talks MCP over its standard streams.
// After each step it prints one JSON line and waits for a line on its own standard input,
// so the test can stop or restart the server in between.
// Usage: node bridge_test_client.mjs <bridge script> <home>
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { createInterface } from "node:readline";

const [bridge, home] = process.argv.slice(2);
const commands = createInterface({ input: process.stdin })[Symbol.asyncIterator]();

async function step(name, value) {
  process.stdout.write(JSON.stringify({ step: name, ...value }) + "\n");
  await commands.next();
}

async function call(client, name) {
  const started = Date.now();
  try {
    const result = await client.callTool({ name, arguments: {} });
    return { result, ms: Date.now() - started };
  } catch (e) {
    return { error: { code: e.code ?? null, message: String(e.message ?? e) }, ms: Date.now() - started };
  }
}

const transport = new StdioClientTransport({
  command: process.execPath,
  args: [bridge],
  env: { HOME: home, PATH: process.env.PATH ?? "" },
  stderr: "pipe",
});
transport.stderr?.on("data", (chunk) => process.stderr.write(chunk));
const client = new Client({ name: "vellicor-bridge-test", version: "1.0.0" });
try {
  await client.connect(transport);
  const listed = await client.listTools();
  await step("first", {
    server: client.getServerVersion(),
    tools: listed.tools.map((t) => t.name),
    call: await call(client, "echo"),
    ping: await client.ping(),
  });
  await step("restarted", { call: await call(client, "echo") });
  await step("stopped", { call: await call(client, "echo") });
  await step("elsewhere", { call: await call(client, "echo") });
  await client.close();
  await step("closed", {});
} catch (e) {
  await step("failed", { message: String(e.stack ?? e) });
}
process.exit(0);
