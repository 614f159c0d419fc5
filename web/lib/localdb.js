// The page's local database: the actions waiting to be sent and the last good copies of
// screens that must read without a connection. IndexedDB, which the web view keeps in the
// app's private data directory across runs; a transaction counts as done only once the
// database has committed it, so what it holds survives the process being killed.
//
// Where IndexedDB cannot be opened (storage refused), the same interface keeps everything
// in memory for this run: the app still works, it only forgets on restart.

const NAME = 'nvt';
const VERSION = 1;
const ENTRIES = 'outbox';
const COPIES = 'copies';

/**
 * The store behind the outbox and the offline copies.
 * @typedef {object} LocalDb
 * @property {() => Promise<object[]>} entries every waiting entry, oldest first
 * @property {(entry: object) => Promise<number>} add stores a new entry; answers its number `seq`
 * @property {(entry: object) => Promise<void>} put replaces an entry that has its `seq`
 * @property {(seq: number) => Promise<void>} remove
 * @property {(key: string) => Promise<object|null>} copy
 * @property {(record: {key: string}) => Promise<void>} keepCopy
 * @property {(drop: (record: object) => boolean) => Promise<void>} dropCopies removes the copies `drop` picks
 */

const done = (req) =>
  new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });

// Committed, not merely queued: the caller goes on only once the data is on disk.
const committed = (tx) =>
  new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error || new Error('transaction aborted'));
  });

function openIdb(factory) {
  return new Promise((resolve, reject) => {
    const req = factory.open(NAME, VERSION);
    req.onupgradeneeded = () => {
      const db = req.result;
      if (!db.objectStoreNames.contains(ENTRIES))
        db.createObjectStore(ENTRIES, { keyPath: 'seq', autoIncrement: true });
      if (!db.objectStoreNames.contains(COPIES)) db.createObjectStore(COPIES, { keyPath: 'key' });
    };
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
    req.onblocked = () => reject(new Error('database blocked'));
  });
}

/** @returns {LocalDb} */
function idbStore(db) {
  const write = async (name, work) => {
    const tx = db.transaction(name, 'readwrite', { durability: 'strict' });
    const result = work(tx.objectStore(name));
    await committed(tx);
    return result instanceof IDBRequest ? result.result : result;
  };
  const read = (name, work) => done(work(db.transaction(name, 'readonly').objectStore(name)));
  return {
    entries: () => read(ENTRIES, (s) => s.getAll()),
    add: (entry) => write(ENTRIES, (s) => s.add(entry)),
    put: (entry) =>
      write(ENTRIES, (s) => {
        s.put(entry);
      }),
    remove: (seq) =>
      write(ENTRIES, (s) => {
        s.delete(seq);
      }),
    copy: async (key) => (await read(COPIES, (s) => s.get(key))) ?? null,
    keepCopy: (record) =>
      write(COPIES, (s) => {
        s.put(record);
      }),
    dropCopies: (drop) =>
      write(COPIES, (s) => {
        const cursor = s.openCursor();
        cursor.onsuccess = () => {
          const c = cursor.result;
          if (!c) return;
          if (drop(c.value)) c.delete();
          c.continue();
        };
      }),
  };
}

/** The same interface over plain memory; records are copied in and out as the database would. */
export function memoryStore() {
  const entries = new Map();
  const copies = new Map();
  let next = 1;
  const clone = (v) => structuredClone(v);
  return {
    entries: async () => [...entries.values()].sort((a, b) => a.seq - b.seq).map(clone),
    add: async (entry) => {
      const seq = next++;
      entries.set(seq, clone({ ...entry, seq }));
      return seq;
    },
    put: async (entry) => {
      entries.set(entry.seq, clone(entry));
    },
    remove: async (seq) => {
      entries.delete(seq);
    },
    copy: async (key) => (copies.has(key) ? clone(copies.get(key)) : null),
    keepCopy: async (record) => {
      copies.set(record.key, clone(record));
    },
    dropCopies: async (drop) => {
      for (const [key, record] of copies) if (drop(record)) copies.delete(key);
    },
  };
}

let opened = null;

/** The page's one database, opened on first use. @returns {Promise<LocalDb>} */
export function localDb() {
  if (!opened) {
    const factory = globalThis.indexedDB;
    opened = factory ? openIdb(factory).then(idbStore, () => memoryStore()) : Promise.resolve(memoryStore());
  }
  return opened;
}

/** Puts another store in place of the database (the page tests run without IndexedDB). */
export function useLocalDb(store) {
  opened = Promise.resolve(store);
}
