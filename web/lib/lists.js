// Reading the service's lists the same way everywhere.

/** `v` when it is an array, else an empty one. */
export const listOf = (v) => (Array.isArray(v) ? v : []);

/**
 * The items of an answer that is a list or a page of results ({content: [...]}), keeping
 * only records: anything else in the list (null, a number) is no item.
 */
export function itemsOf(answer) {
  const list = Array.isArray(answer) ? answer : answer && typeof answer === 'object' ? listOf(answer.content) : [];
  return list.filter((x) => x !== null && typeof x === 'object');
}
