// The test oracle's API, as far as the tests use it.
declare module "convert-units" {
  interface Converter {
    from(unit: string): { to(unit: string): number };
  }
  export default function convert(value: number): Converter;
}
