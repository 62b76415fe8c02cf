#!/usr/bin/env node
// A scripted MCP server for the faults real servers do not show. The first
// argument picks the behaviour:
//   normal        answers the handshake and offers the tools below
//   hang-init     never answers "initialize"
//   init-error    answers "initialize" with an error
//   exit-at-once  exits before reading anything
//   hang-list     never answers "tools/list"
//   garbage       answers "tools/list" with a line that is not JSON
//   huge-line     answers "tools/list" with one line of <second argument> bytes
//   exit-on-list  exits when asked for its tools
//   ignore-term   like normal, but ignores SIGTERM and outlives its input
//   clashing-names offers tools whose names sanitise or cut to one name, and
//                 names that leave nothing; each call answers the name called
"use strict";
const readline = require("node:readline");

const mode = process.argv[2] || "normal";
if (mode === "exit-at-once") process.exit(1);
if (mode === "ignore-term") {
  process.on("SIGTERM", () => {});
  setInterval(() => {}, 1000);
}

const send = (message) => process.stdout.write(JSON.stringify(message) + "\n");
const reply = (id, result) => send({ jsonrpc: "2.0", id, result });
const text = (t) => ({ type: "text", text: t });
const image = { type: "image", data: "iVBORw0KGgo=", mimeType: "image/png" };

const tools = [
  { name: "plain", description: "no metadata", inputSchema: { type: "object" } },
  { name: "app-only", inputSchema: { type: "object" }, _meta: { ui: { visibility: ["app"] } } },
  { name: "app-and-model", inputSchema: { type: "object" },
    _meta: { ui: { visibility: ["app", "model"] } } },
  { name: "nobody", inputSchema: { type: "object" }, _meta: { ui: { visibility: [] } } },
  { name: "read.file", description: "a dotted name", inputSchema: { type: "object" } },
  { name: "echo-args", inputSchema: { type: "object" } },
  { name: "mixed", inputSchema: { type: "object" } },
  { name: "image-only", inputSchema: { type: "object" } },
  { name: "fails", inputSchema: { type: "object" } },
  { name: "slow", inputSchema: { type: "object" } },
  { name: "elicit", inputSchema: { type: "object" } },
  { name: "ask-client", inputSchema: { type: "object" } },
  { name: "calls-seen", inputSchema: { type: "object" } },
];
let callsSeen = 0;

// Requests we sent to the client, by id: what to do with the answer.
let nextId = 1000;
const waiting = new Map();
const askClient = (method, params, onAnswer) => {
  const id = nextId++;
  waiting.set(id, onAnswer);
  send({ jsonrpc: "2.0", id, method, params });
};

const longStem = "t".repeat(200);
const clashingTools = ["read.file", "read_file", "read file", "read_file_2", `${longStem}_one`,
                       `${longStem}_two`, "", "...", "é"]
  .map((name) => ({ name, inputSchema: { type: "object" } }));

function callTool(id, params) {
  if (mode === "clashing-names") return reply(id, { content: [text(params.name)] });
  const args = params.arguments || {};
  const before = callsSeen++;
  switch (params.name) {
    case "echo-args":
      return reply(id, { content: [text(JSON.stringify({ hasArguments: "arguments" in params,
                                                         arguments: params.arguments }))] });
    case "mixed":
      return reply(id, { content: [text("a"), image, text("b")] });
    case "image-only":
      return reply(id, { content: [image] });
    case "fails":
      return reply(id, { content: [text("it went wrong")], isError: true });
    case "slow":
      return; // never answers
    case "elicit": {
      const request = args.url
        ? { mode: "url", message: args.message || "open it", url: args.url,
            elicitationId: args.elicitationId }
        : { message: args.message || "fill it in", requestedSchema: { type: "object",
            properties: { name: { type: "string" } } } };
      return askClient("elicitation/create", request, (answer) =>
        reply(id, { content: [text(JSON.stringify(answer))] }));
    }
    case "calls-seen":
      return reply(id, { content: [text(String(before))] });
    case "ask-client":
      return askClient(args.method, args.params || {}, (answer) =>
        reply(id, { content: [text(JSON.stringify(answer))] }));
    default:
      return send({ jsonrpc: "2.0", id, error: { code: -32602, message: `Tool ${params.name} not found` } });
  }
}

function listTools(id) {
  switch (mode) {
    case "hang-list":
      return;
    case "garbage":
      return process.stdout.write("this is not JSON\n");
    case "huge-line":
      return process.stdout.write("x".repeat(Number(process.argv[3] || 1024)) + "\n");
    case "exit-on-list":
      return process.exit(3);
    case "clashing-names":
      return reply(id, { tools: clashingTools });
    default:
      return reply(id, { tools });
  }
}

const lines = readline.createInterface({ input: process.stdin });
lines.on("line", (line) => {
  const message = JSON.parse(line);
  if (message.method === undefined) {
    const onAnswer = waiting.get(message.id);
    waiting.delete(message.id);
    if (onAnswer) onAnswer(message.error ? { error: message.error } : message.result);
    return;
  }
  if (message.id === undefined) return; // notifications
  switch (message.method) {
    case "initialize":
      if (mode === "hang-init") return;
      if (mode === "init-error") {
        return send({ jsonrpc: "2.0", id: message.id, error: { code: -32603, message: "not today" } });
      }
      return reply(message.id, { protocolVersion: message.params.protocolVersion,
                                 capabilities: { tools: {} },
                                 serverInfo: { name: "fake", version: "1" } });
    case "tools/list":
      return listTools(message.id);
    case "tools/call":
      return callTool(message.id, message.params);
    default:
      return send({ jsonrpc: "2.0", id: message.id, error: { code: -32601, message: "Method not found" } });
  }
});
lines.on("close", () => {
  if (mode !== "ignore-term") process.exit(0);
});
