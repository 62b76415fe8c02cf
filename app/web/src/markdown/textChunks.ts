// A text that grows by appending, kept in the chunks it arrived in: an answer
// streaming in as deltas of tens of kilobytes would otherwise be copied whole
// (megabytes) on every delta, and those copies alone keep the collector busy
// for tens of milliseconds at a time. Appending costs in proportion to the
// delta; the whole text is joined into one string only when it is asked for,
// once per value.

// The text a reader (the part scanner, the streaming reveal) takes: a string,
// or a text kept in chunks, read through the same few methods.
export interface ScanText {
  readonly length: number;
  charCodeAt(index: number): number;
  // `search` is one UTF-16 unit (a line feed) for a text kept in chunks.
  indexOf(search: string, from?: number): number;
  slice(from?: number, to?: number): string;
}

// The chunks, shared by every value that reads a prefix of them. Only the
// value that holds all of them appends in place; any other appends to a copy,
// so a value never sees its text change.
interface ChunkList {
  chunks: string[];
  ends: number[]; // the offset just past each chunk
}

export class TextChunks implements ScanText {
  private joined: string | undefined;
  // The chunk the last read fell in: reads mostly move forwards a little.
  private cursor = 0;

  private constructor(
    private readonly list: ChunkList,
    readonly count: number,
    readonly length: number,
  ) {}

  static of(text = ""): TextChunks {
    return text
      ? new TextChunks({ chunks: [text], ends: [text.length] }, 1, text.length)
      : new TextChunks({ chunks: [], ends: [] }, 0, 0);
  }

  append(delta: string): TextChunks {
    if (!delta) return this;
    let list = this.list;
    if (list.chunks.length !== this.count)
      list = { chunks: list.chunks.slice(0, this.count), ends: list.ends.slice(0, this.count) };
    const length = this.length + delta.length;
    list.chunks.push(delta);
    list.ends.push(length);
    return new TextChunks(list, this.count + 1, length);
  }

  // Whether this text starts with the whole of `earlier`, told without
  // reading either: true when both read the same chunks.
  extends(earlier: TextChunks): boolean {
    return earlier === this || (earlier.list === this.list && earlier.count <= this.count) || earlier.length === 0;
  }

  chunk(index: number): string {
    return this.list.chunks[index];
  }

  lastChar(): string {
    if (this.count === 0) return "";
    const last = this.list.chunks[this.count - 1];
    return last[last.length - 1];
  }

  toString(): string {
    if (this.joined === undefined)
      this.joined = this.count === 1 ? this.list.chunks[0] : this.list.chunks.slice(0, this.count).join("");
    return this.joined;
  }

  charCodeAt(index: number): number {
    if (index < 0 || index >= this.length) return NaN;
    const at = this.chunkAt(index);
    return this.list.chunks[at].charCodeAt(index - this.startOf(at));
  }

  indexOf(search: string, from = 0): number {
    if (search.length !== 1) throw new Error("TextChunks.indexOf takes one UTF-16 unit");
    if (from >= this.length) return -1;
    const start = Math.max(0, from);
    for (let at = this.chunkAt(start); at < this.count; at++) {
      const begin = this.startOf(at);
      const found = this.list.chunks[at].indexOf(search, Math.max(0, start - begin));
      if (found >= 0) {
        this.cursor = at;
        return begin + found;
      }
    }
    return -1;
  }

  slice(from = 0, to = this.length): string {
    const start = clamp(from < 0 ? this.length + from : from, this.length);
    const end = clamp(to < 0 ? this.length + to : to, this.length);
    if (end <= start) return "";
    if (this.joined !== undefined) return this.joined.slice(start, end);
    const first = this.chunkAt(start);
    const last = this.chunkAt(end - 1);
    if (first === last) return this.list.chunks[first].slice(start - this.startOf(first), end - this.startOf(first));
    const pieces = [this.list.chunks[first].slice(start - this.startOf(first))];
    for (let at = first + 1; at < last; at++) pieces.push(this.list.chunks[at]);
    pieces.push(this.list.chunks[last].slice(0, end - this.startOf(last)));
    return pieces.join("");
  }

  private startOf(at: number): number {
    return at === 0 ? 0 : this.list.ends[at - 1];
  }

  // The chunk that holds `index` (0 <= index < length).
  private chunkAt(index: number): number {
    const { ends } = this.list;
    let at = Math.min(this.cursor, this.count - 1);
    if (index >= this.startOf(at) && index < ends[at]) return at;
    if (at + 1 < this.count && index >= ends[at] && index < ends[at + 1]) return (this.cursor = at + 1);
    let low = 0;
    let high = this.count - 1;
    while (low < high) {
      at = (low + high) >> 1;
      if (ends[at] <= index) low = at + 1;
      else high = at;
    }
    return (this.cursor = low);
  }
}

function clamp(value: number, length: number): number {
  return Math.min(length, Math.max(0, value));
}

// Whether `text` starts with the first `upTo` characters of `earlier`, read
// as little as the two allow: two values of one growing text in chunks are
// compared without reading them.
export function textExtends(text: ScanText, earlier: ScanText, upTo = earlier.length): boolean {
  if (text === earlier) return true;
  if (text instanceof TextChunks && earlier instanceof TextChunks && text.extends(earlier)) return true;
  if (typeof text === "string" && typeof earlier === "string") return text.startsWith(earlier.slice(0, upTo));
  return text.length >= upTo && text.slice(0, upTo) === earlier.slice(0, upTo);
}
