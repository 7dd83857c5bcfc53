"""The MEGACO statistics of many capture files on a Dask cluster."""
