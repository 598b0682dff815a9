// A loopback stand-in for the service's bundle upload
// (POST /app-api/symbol/appkey/<app token>, a multipart form with the file
// and the build's versions): keeps each request and answers with the
// service's envelope, {"status":"SUCCESS",...} or a refusal.
'use strict';

const http = require('http');

const kMaxBody = 64 << 20;

// The parts of a multipart/form-data body: { name, filename, content }.
function formParts(body, contentType) {
  const m = /boundary=(?:"([^"]+)"|([^;]+))/.exec(contentType || '');
  if (!m) return [];
  const boundary = Buffer.from(`--${m[1] || m[2]}`);
  const parts = [];
  let at = body.indexOf(boundary);
  while (at >= 0) {
    const start = at + boundary.length;
    if (body.slice(start, start + 2).toString() === '--') break;
    const next = body.indexOf(boundary, start);
    if (next < 0) break;
    const part = body.slice(start + 2, next - 2); // after CRLF, before CRLF
    const split = part.indexOf('\r\n\r\n');
    const head = part.slice(0, split).toString();
    const name = /name="([^"]*)"/.exec(head);
    const filename = /filename="([^"]*)"/.exec(head);
    parts.push({ name: name && name[1], filename: filename && filename[1], content: part.slice(split + 4) });
    at = next;
  }
  return parts;
}

// Starts the service; `answer` is the JSON it gives every upload. Resolves
// with { url, requests, close() }.
function startService(answer = { status: 'SUCCESS', message: 'stored' }) {
  const requests = [];
  const server = http.createServer((req, res) => {
    const chunks = [];
    let size = 0;
    req.on('data', (c) => {
      size += c.length;
      if (size > kMaxBody) req.destroy();
      else chunks.push(c);
    });
    req.on('end', () => {
      const body = Buffer.concat(chunks);
      const parts = formParts(body, req.headers['content-type']);
      const fields = Object.fromEntries(parts.filter((p) => !p.filename).map((p) => [p.name, p.content.toString()]));
      const file = parts.find((p) => p.filename);
      requests.push({ method: req.method, path: req.url, headers: req.headers, fields, file });
      const text = JSON.stringify(answer);
      res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) });
      res.end(text);
    });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({
        url: `http://127.0.0.1:${server.address().port}`,
        requests,
        close: () => new Promise((done) => server.close(done)),
      });
    });
  });
}

module.exports = { startService };
